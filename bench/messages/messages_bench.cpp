// The message commands' core costs, against the fake chat service on loopback:
//   1. get_snapshot for 50 guilds x 2,000 members + 500 DMs: copying the snapshot out of the
//      client and writing it as JSON, in ms, bytes and heap allocations;
//   2. a list_messages page answered from the store, in µs;
//   3. send_message -> messageAck as a direct call of the client core, p50/p99 in ms.
//
//   messages_bench [sends]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "base/async/async.h"
#include "chat_server/chat_server.h"
#include "client_core/client.h"

// The counting operator new below pairs with the plain delete; g++ 12 warns about the
// library's own sized deletes inlined against it.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

// Each heap allocation made through the global operator new bumps the counter. A zero-size request
// is turned into one byte because malloc may return null for zero bytes, which would then read as
// failure and throw.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both deletes hand the block to free, matching the malloc above; the sized form ignores the size
// it is given.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace zun;
using namespace zun::model;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;

// Shape of the synthetic ready state: 50 guilds, each with 2,000 members, 20 channels and 10 extra
// roles, plus 500 DM channels.
constexpr std::size_t kGuilds = 50, kMembers = 2000, kChannels = 20, kRoles = 10, kDms = 500;
// Guild g takes ids from kGuildBase + g * 1000, so guild 3 starts at 1,003,000. Its channels (+1
// to +20) and roles (+100 to +109) stay below the next guild's base. User ids live in a separate
// range from 10,000,000 up.
constexpr std::uint64_t kGuildBase = 1'000'000, kUserBase = 10'000'000;

// The result is a double, so times under a millisecond keep their fraction.
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Optional fields vary with the id: every third id gets a display name and every fourth an avatar.
// So id 12 gets both and id 7 neither.
User make_user(std::uint64_t id) {
  User u;
  u.id = Snowflake(id);
  u.username = "user" + std::to_string(id);
  if (id % 3 == 0) u.display_name = "Display " + std::to_string(id);
  if (id % 4 == 0) u.avatar = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
  return u;
}

// The @everyone role reuses the guild id as its own id. Every channel gets a matching
// channel-permissions entry. rng picks role colours and member role sets, so the same seed and
// call order give the same state.
GuildSnapshot make_guild(std::size_t g, std::uint64_t me, std::mt19937_64& rng) {
  const std::uint64_t gid = kGuildBase + g * 1000;
  GuildSnapshot s;
  s.guild =
      Guild{Snowflake(gid), "Guild " + std::to_string(g), Snowflake(me), PlanId::Free, std::nullopt, std::nullopt};
  s.roles.push_back(Role{Snowflake(gid), Snowflake(gid), "@everyone", 0, 0, Permissions(0x3F07), false, false});
  for (std::size_t r = 0; r < kRoles; ++r)
    s.roles.push_back(Role{Snowflake(gid + 100 + r), Snowflake(gid), "role " + std::to_string(r),
                           static_cast<std::uint32_t>(rng()), static_cast<std::int32_t>(r + 1), Permissions(0x3F07),
                           r % 2 == 0, false});
  for (std::size_t c = 0; c < kChannels; ++c) {
    Channel ch;
    ch.id = Snowflake(gid + 1 + c);
    ch.guild_id = Snowflake(gid);
    ch.kind = ChannelKind::Text;
    ch.name = "channel-" + std::to_string(c);
    ch.position = static_cast<std::int32_t>(c);
    if (c % 2) ch.topic = "Topic of channel " + std::to_string(c);
    s.channels.push_back(ch);
    s.channel_permissions.push_back(ChannelPermissions{ch.id, Permissions(0x3F07)});
  }
  for (std::size_t m = 0; m < kMembers; ++m) {
    // Member 0 of every guild is the signed-in user, so that user belongs to all 50 guilds. The
    // others get ids unique across guilds; for example, guild 2 member 7 is 10,004,007.
    const std::uint64_t uid = m == 0 ? me : kUserBase + g * kMembers + m;
    Member member;
    member.user_id = Snowflake(uid);
    member.guild_id = s.guild.id;
    for (std::size_t r = 0; r < kRoles; ++r)
      if (rng() % 4 == 0) member.role_ids.push_back(Snowflake(gid + 100 + r));
    // Join times are one millisecond apart per member.
    member.joined_at = Timestamp(1700000000000 + m);
    s.members.push_back(GuildMember{member, make_user(uid)});
  }
  s.permissions = Permissions(0x3F07);
  return s;
}

// A storage that keeps nothing: the bench needs no keyring.
class NoStorage final : public client_core::ClientStorage {
 public:
  // Reports no stored session, so create starts with nothing to restore.
  asio::awaitable<Result<std::optional<client_core::StoredSession>, ClientError>> load_session() override {
    co_return std::optional<client_core::StoredSession>();
  }
  // Saving succeeds and keeps nothing; the clear and preference methods likewise return success or
  // defaults.
  asio::awaitable<Result<void, ClientError>> save_session(client_core::StoredSession) override {
    co_return Result<void, ClientError>{};
  }
  asio::awaitable<Result<void, ClientError>> clear_session() override { co_return Result<void, ClientError>{}; }
  asio::awaitable<Result<Preferences, ClientError>> load_preferences() override { co_return Preferences{}; }
  asio::awaitable<Result<void, ClientError>> save_preferences(Preferences) override {
    co_return Result<void, ClientError>{};
  }
};

// Unwraps what block_on returns. A join error prints and ends the process with status 1. For T =
// void there is no value to return.
template <class T>
T must(std::expected<T, async::JoinError> r) {
  if (!r) {
    std::fprintf(stderr, "task failed: %s\n", r.error().to_string().c_str());
    std::exit(1);
  }
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// Returns mean microseconds per call over n calls. Any page that is not exactly 50 messages ends
// the process, since the timing is only meant for pages served from the store.
asio::awaitable<double> cache_hits(client_core::ClientInner* client, Snowflake channel, int n) {
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    auto page = co_await client->list_messages(channel, std::nullopt, std::nullopt);
    if (!page || page->size() != 50) {
      std::fprintf(stderr, "not a cache hit\n");
      std::exit(1);
    }
  }
  co_return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
}

// One send: queued, posted by the outbox, acknowledged by the answer.
asio::awaitable<std::vector<double>> send_round_trips(client_core::ClientInner* client,
                                                      async::Receiver<client_core::ClientEvent>* events,
                                                      std::uint64_t channel, int n) {
  // Each sample runs from the send_message call until the event stream yields a MessageAckPayload
  // carrying the nonce that send returned; all other events are skipped. A failed send or a closed
  // stream returns the samples so far, and main detects that by the count.
  std::vector<double> out;
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    auto nonce = client->send_message(channel, "bench " + std::to_string(i), {});
    if (!nonce) co_return out;
    for (;;) {
      auto event = co_await events->recv();
      if (!event) co_return out;
      const auto* ack = std::get_if<MessageAckPayload>(&event->value);
      if (ack && ack->nonce == *nonce) break;
    }
    out.push_back(ms_since(t0));
  }
  co_return out;
}

// Takes the vector by value, so sorting leaves the caller's copy alone. The index is p * size
// clamped to the last element: with 2,000 samples, p = 0.99 picks index 1,980 and p = 1.0 the
// maximum.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  // Number of send round trips: the first argument, or 2,000. atoi gives 0 for non-numeric text.
  const int sends = argc > 1 ? std::atoi(argv[1]) : 2000;
  auto server = fixtures::ChatServer::start();
  if (!server) return std::fprintf(stderr, "%s\n", server.error().message.c_str()), 1;
  auto seeded = server->add_user({.username = "bench"});
  const auto guild = server->add_guild(seeded.id, "bench");
  const auto channel = server->add_channel(guild, {.name = "bench"});
  // Sixty messages of history make the first page a full 50, so list_messages can be checked by
  // its size.
  for (int i = 0; i < 60; ++i) server->add_message(channel, seeded.id, "history " + std::to_string(i));

  async::Runtime rt{async::RuntimeOptions{.worker_threads = 2, .name = "bench"}};
  rt.start();
  ClientSettings settings;
  settings.user_agent = user_agent_for(kClientCoreName, kClientCoreVersion);
  // Client::create runs on the runtime. must handles a failed task, and the next line handles the
  // client's own error.
  auto made = must(rt.block_on(client_core::Client::create(rt.executor(), settings, std::make_shared<NoStorage>())));
  if (!made) return std::fprintf(stderr, "%s\n", made.error().to_string().c_str()), 1;
  client_core::Client client = std::move(*made);
  // The receiver exists before the session starts. Its backlog is drained before step 3 reads acks
  // from it.
  auto events = client->subscribe();

  User me = make_user(seeded.id);
  me.username = "bench";
  must(rt.block_on(client->begin_session(server->base_url(), Secret<std::string>(seeded.token), me)));
  // apply_ready and write_store below both take this session generation.
  const auto generation = *client->current_generation();

  // 1. The snapshot.
  std::mt19937_64 rng(0x534E4150);
  std::vector<GuildSnapshot> guilds;
  for (std::size_t g = 0; g < kGuilds; ++g) guilds.push_back(make_guild(g, seeded.id, rng));
  std::vector<DmChannel> dms;
  for (std::size_t d = 0; d < kDms; ++d) {
    DmChannel dm;
    // DM ids sit at 50 million and last-message ids at 60 million, apart from the guild and user
    // ranges.
    dm.id = Snowflake(50'000'000 + d);
    // Each DM pairs the signed-in user with a distinct other user.
    dm.recipients = {make_user(seeded.id), make_user(kUserBase + d)};
    dm.last_message_id = Snowflake(60'000'000 + d);
    dms.push_back(std::move(dm));
  }
  // The guild and DM vectors are moved into the client as its ready state.
  must(rt.block_on(client->apply_ready(generation, me, StatusSetting::Online, std::move(dms), {}, std::move(guilds))));
  // The bench's own channel joins the store beside the large state.
  {
    // Fetches the real bench guild over REST and inserts it into the store. This way the channel
    // used in steps 2 and 3 is known beside the 50 synthetic guilds.
    client_core::Rest rest = client->rest()->first;
    auto snap = must(
        rt.block_on(rest.request_json<GuildSnapshot>(zun::http::Method::Get, "/v1/guilds/" + std::to_string(guild))));
    if (!snap) return std::fprintf(stderr, "%s\n", snap.error().to_string().c_str()), 1;
    client->write_store(generation, [&](client_core::Store& store) { store.insert_guild(std::move(*snap)); });
  }
  constexpr int kSnapshotRuns = 5;
  // The times keep the minimum over runs; starting at 1e9 lets the first real run replace them.
  double copy_ms = 1e9, encode_ms = 1e9, reserved_ms = 1e9;
  std::uint64_t copy_allocs = 0, encode_allocs = 0;
  std::size_t bytes = 0;
  for (int i = 0; i < kSnapshotRuns; ++i) {
    // The three counter reads bracket the snapshot copy and the encoding, so each step's
    // allocations are a difference of two reads.
    const auto a0 = g_allocations.load();
    const auto t0 = Clock::now();
    auto snap = client->snapshot();
    const double copied = ms_since(t0);
    const auto a1 = g_allocations.load();
    const auto t1 = Clock::now();
    auto text = json::to_string(snap);
    const double encoded = ms_since(t1);
    const auto a2 = g_allocations.load();
    if (!text) return std::fprintf(stderr, "encoding failed\n"), 1;
    bytes = text->size();
    // The same into a buffer already large enough: what the growth of the text costs.
    std::string reserved;
    // Reserves the final size plus slack, so the write should not need to grow the string. Its
    // time beside encode_ms shows what growth costs.
    reserved.reserve(text->size() + 4096);
    const auto t2 = Clock::now();
    if (!json::write(reserved, snap)) return std::fprintf(stderr, "encoding failed\n"), 1;
    reserved_ms = std::min(reserved_ms, ms_since(t2));
    copy_ms = std::min(copy_ms, copied);
    encode_ms = std::min(encode_ms, encoded);
    // Allocation counts come from the last run, while the times are the best run.
    copy_allocs = a1 - a0;
    encode_allocs = a2 - a1;
  }
  std::printf("get_snapshot (%zu guilds x %zu members, %zu DMs), best of %d:\n", kGuilds, kMembers, kDms,
              kSnapshotRuns);
  std::printf("  copy out of the client  %8.2f ms  %9llu allocations\n", copy_ms,
              static_cast<unsigned long long>(copy_allocs));
  std::printf("  JSON encoding           %8.2f ms  %9llu allocations  %zu bytes (%.1f MiB)\n", encode_ms,
              static_cast<unsigned long long>(encode_allocs), bytes, static_cast<double>(bytes) / (1 << 20));
  std::printf("  JSON encoding into a reserved buffer %8.2f ms\n", reserved_ms);
  std::printf("  together                %8.2f ms  %9llu allocations\n", copy_ms + encode_ms,
              static_cast<unsigned long long>(copy_allocs + encode_allocs));

  // 2. A page from the store (the first call fetches and records it).
  auto first = must(rt.block_on(client->list_messages(Snowflake(channel), std::nullopt, std::nullopt)));
  // This first call fetches the page from the server and records it in the store.
  if (!first || first->size() != 50) return std::fprintf(stderr, "history fetch failed\n"), 1;
  const int hits = 20000;
  // &*client passes the inner object the Client handle points at, which cache_hits and
  // send_round_trips take.
  const double hit_us = must(rt.block_on(cache_hits(&*client, Snowflake(channel), hits)));
  std::printf(
      "list_messages from the store (50 of %d cached messages, in a large store): %.2f us per call (%d calls)\n", 60,
      hit_us, hits);

  // 3. send_message -> messageAck, direct.
  while (auto e = must(rt.block_on(async::with_timeout(50ms, events.recv())))) {
  }
  // The drain loop above reads events until 50 ms pass with none, so leftovers from setup do not
  // sit ahead of the acks.
  auto times = must(rt.block_on(send_round_trips(&*client, &events, channel, sends)));
  // Fewer samples than sends means a send failed or the event stream closed.
  if (static_cast<int>(times.size()) != sends) return std::fprintf(stderr, "sends did not complete\n"), 1;
  std::printf(
      "send_message -> messageAck, direct call over loopback (%d sends): p50 %.3f ms  p99 %.3f ms  max %.3f ms\n",
      sends, percentile(times, 0.50), percentile(times, 0.99), percentile(times, 1.0));
  // Ends the session once all sends are acknowledged.
  must(rt.block_on(client->end_session(std::nullopt, false, false)));
  return 0;
}
