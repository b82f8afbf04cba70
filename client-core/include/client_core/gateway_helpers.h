#pragma once
// What the gateway task needs from the client core: its URL, its starting state, the
// heartbeat schedule, the gathering of guild snapshots after Ready and the meaning of the
// server's close codes.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/log.h"
#include "client_core/backoff.h"
#include "model/client_error.h"
#include "model/gateway_event.h"
#include "model/guild_snapshot.h"
#include "model/snowflake.h"
#include "model/user.h"

namespace zun::client_core {

class ClientInner;

inline constexpr std::uint32_t kGatewayVersion = 1;

// "https://" becomes "wss://", "http://" becomes "ws://", then "{}/v1/gateway?v=1".
std::string gateway_url(std::string_view base_url);

struct GatewayRun {
  std::string url;
  Secret<std::string> token;
  std::optional<std::string> session_id;
  std::optional<std::string> client_version;
  Backoff backoff;
  bool idle = false;
  std::shared_ptr<ClientInner> client;
  std::uint64_t generation = 0;

  // Reads the gateway back-off, the idle flag and the user agent from the client.
  static GatewayRun create(std::shared_ptr<ClientInner> client, std::uint64_t generation, std::string url,
                           Secret<std::string> token);
};

struct HeartbeatSchedule {
  using Clock = std::chrono::steady_clock;
  std::chrono::nanoseconds interval{};
  Clock::time_point next{};

  // The first beat after a random share of the interval.
  static HeartbeatSchedule create(std::chrono::nanoseconds interval, Clock::time_point now = Clock::now());
  static HeartbeatSchedule create_with(std::chrono::nanoseconds interval, Clock::time_point now, double r);
};

struct ReadyAssembly {
  using Clock = std::chrono::steady_clock;
  model::User user;
  std::vector<model::Snowflake> expected_ids;
  std::unordered_set<std::uint64_t> pending;
  std::map<model::Snowflake, model::GuildSnapshot> snapshots;
  std::vector<model::Event> buffered;
  Clock::time_point deadline{};
  std::uint8_t flag = 0;

  static ReadyAssembly create(model::User user, const std::vector<model::Snowflake>& guild_ids, std::uint8_t flag,
                              Clock::time_point deadline);
  void record(model::Event event);
  bool complete() const { return pending.empty(); }
};

struct GatewayEnd {
  struct Reconnect {
    std::chrono::milliseconds least_delay{0};
    bool fresh_identify = false;
    friend bool operator==(const Reconnect&, const Reconnect&) = default;
  };
  struct Failed {
    model::ClientError error;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<Reconnect, Failed> value;
  friend bool operator==(const GatewayEnd&, const GatewayEnd&) = default;
};

struct CloseFrame {
  std::uint16_t code = 0;
  std::string reason;
};

GatewayEnd close_outcome(const std::optional<CloseFrame>& frame);

}  // namespace zun::client_core
