/*
 * Builds the pieces a gateway connection needs. It turns the server's base URL into the gateway
 * URL, fills in the per-session GatewayRun, and sets up a heartbeat schedule whose first beat is
 * placed by a random fraction. It also gathers guild snapshots while a Ready is being completed
 * and maps WebSocket close frames to a reconnect or a failure.
 */
#include "client_core/gateway_helpers.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "client_core/client.h"
#include "model/client_identification.h"

namespace zun::client_core {

std::string gateway_url(std::string_view base_url) {
  std::string url;
  if (base_url.starts_with("https://")) {
    url = "wss://" + std::string(base_url.substr(8));
  } else if (base_url.starts_with("http://")) {
    url = "ws://" + std::string(base_url.substr(7));
  } else {
    url = std::string(base_url);
  }
  return fmt::format("{}/v1/gateway?v={}", url, kGatewayVersion);
}

GatewayRun GatewayRun::create(std::shared_ptr<ClientInner> client, std::uint64_t generation, std::string url,
                              Secret<std::string> token) {
  const auto& settings = client->settings();
  const auto base = std::chrono::duration_cast<Backoff::Duration>(settings.gateway_backoff_base);
  // The maximum is raised to the base when configured smaller, so the backoff never has a maximum
  // below its base.
  const auto max = std::max(std::chrono::duration_cast<Backoff::Duration>(settings.gateway_backoff_max), base);
  GatewayRun run{.url = std::move(url),
                 .token = std::move(token),
                 .session_id = std::nullopt,
                 .client_version = model::client_version_from_user_agent(client->user_agent()),
                 .backoff = Backoff(base, max),
                 .idle = client->idle(),
                 .client = std::move(client),
                 .generation = generation};
  return run;
}

// The first beat comes at interval × r, with r clamped to [0, 1]. A 40 s interval with r 0.25 puts
// it 10 s after now, and later beats follow at the interval.
HeartbeatSchedule HeartbeatSchedule::create_with(std::chrono::nanoseconds interval, Clock::time_point now, double r) {
  r = std::clamp(r, 0.0, 1.0);
  const auto first =
      std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(static_cast<double>(interval.count()) * r)));
  return HeartbeatSchedule{.interval = interval, .next = now + first};
}

HeartbeatSchedule HeartbeatSchedule::create(std::chrono::nanoseconds interval, Clock::time_point now) {
  return create_with(interval, now, unit_interval(secure_random_u64()));
}

ReadyAssembly ReadyAssembly::create(model::User user, const std::vector<model::Snowflake>& guild_ids, std::uint8_t flag,
                                    Clock::time_point deadline) {
  ReadyAssembly a{.user = std::move(user), .expected_ids = guild_ids, .deadline = deadline, .flag = flag};
  for (auto id : guild_ids) a.pending.insert(id.get());
  return a;
}

// A GuildCreate removes its id from pending and stores its snapshot, replacing any earlier one; a
// guild that was not expected is appended to expected_ids. Every other event is buffered in
// arrival order.
void ReadyAssembly::record(model::Event event) {
  if (auto* created = std::get_if<model::GuildCreateEvent>(&event)) {
    const model::Snowflake g = created->payload.guild.id;
    pending.erase(g.get());
    if (std::find(expected_ids.begin(), expected_ids.end(), g) == expected_ids.end()) expected_ids.push_back(g);
    snapshots.insert_or_assign(g, std::move(created->payload));
    return;
  }
  buffered.push_back(std::move(event));
}

// No frame, or a code outside 4000–4999, gives a reconnect with default settings. 4000, 4008 and
// 4009 reconnect, 4003 reconnects at once with its flag set, 4004 fails with an API error built
// from the reason text, and every other 4xxx code fails as gateway_closed.
GatewayEnd close_outcome(const std::optional<CloseFrame>& frame) {
  using R = GatewayEnd::Reconnect;
  using F = GatewayEnd::Failed;
  if (!frame || frame->code < 4000 || frame->code > 4999) return {R{}};
  switch (frame->code) {
    case 4000:
      return {R{std::chrono::seconds(1), false}};
    case 4003:
      return {R{std::chrono::milliseconds(0), true}};
    case 4004:
      return {F{model::ClientError::api(model::ApiError::from_close_reason_text(frame->reason))}};
    case 4008:
      return {R{std::chrono::seconds(5), false}};
    case 4009:
      return {R{}};
    default:
      return {F{model::ClientError::gateway_closed(frame->code)}};
  }
}

}  // namespace zun::client_core
