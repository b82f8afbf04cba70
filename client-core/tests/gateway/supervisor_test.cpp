// The gateway task across connections: the back-off between failures, the end of a session
// the service refuses, and stops that come while it waits.

#include <boost/asio/ip/tcp.hpp>

#include "gateway_support.h"

namespace zun::client_core::testing {
namespace {

using model::ConnectionState;
namespace asio = boost::asio;

// Accepts connections and closes them at once, noting when each came.
class SlammingDoor {
 public:
  // Binding port 0 on loopback lets the system choose a free port. Each accepted socket is closed
  // when it leaves scope at the end of the loop turn, and its arrival time is noted under the
  // mutex.
  SlammingDoor() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] {
      for (;;) {
        boost::system::error_code ec;
        asio::ip::tcp::socket socket(io_);
        acceptor_.accept(socket, ec);
        // The loop ends on an accept error or once stopping_ is set. The destructor's extra
        // connection wakes the blocking accept so this check runs.
        if (ec || stopping_) return;
        std::lock_guard lock(mutex_);
        times_.push_back(std::chrono::steady_clock::now());
      }
    });
  }
  // stopping_ is set before the poke connects, so the poke's accept ends the loop without being
  // recorded as an arrival. Only then is the thread joined.
  ~SlammingDoor() {
    stopping_ = true;
    boost::system::error_code ec;
    asio::ip::tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // Returns a copy taken under the lock, because the accept thread may still be appending.
  std::vector<std::chrono::steady_clock::time_point> times() {
    std::lock_guard lock(mutex_);
    return times_;
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

TEST_F(GatewayTest, FailuresInARowWaitWithinTheDoublingWindows) {
  start_server();
  SlammingDoor door;
  auto s = settings();
  s.gateway_backoff_base = 10ms;
  s.gateway_backoff_max = 400ms;
  std::mutex mutex;
  std::vector<std::chrono::nanoseconds> delays;
  GatewayOptions options;
  options.on_reconnect_delay = [&](std::chrono::nanoseconds d) {
    std::lock_guard lock(mutex);
    delays.push_back(d);
  };
  client(s, std::move(options));
  sign_in("http://127.0.0.1:" + std::to_string(door.port()));
  // Eight arrivals give seven gaps, one for each of the first seven waits checked below.
  ASSERT_TRUE(eventually([&] { return door.times().size() >= 8; }, 10s));
  // Ending the session stops further attempts before the recorded delays are copied out.
  run(client()->end_session(std::nullopt, false, false));
  std::vector<std::chrono::nanoseconds> seen;
  {
    std::lock_guard lock(mutex);
    seen = delays;
  }
  ASSERT_GE(seen.size(), 7u);
  const auto times = door.times();
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    // Nominal window for failure i: 10 ms doubled i times, capped at 400 ms. This gives 10, 20,
    // 40, 80, 160, 320, then 400 (640 is capped). Each chosen wait must fall in [nominal/2,
    // nominal).
    const auto nominal = std::min<std::chrono::nanoseconds>(10ms * (1 << i), 400ms);
    EXPECT_GE(seen[i], nominal / 2);
    EXPECT_LT(seen[i], nominal);
    // The next attempt came no earlier than the chosen wait.
    EXPECT_GE(times[i + 1] - times[i], seen[i]);
  }
  // Doubling until the cap: each window's lower end is twice the previous one's.
  EXPECT_GE(seen[6], 200ms);
  // The 320 ms window of attempt 5 has its lower end at 160 ms.
  EXPECT_GE(seen[5], 160ms);
  EXPECT_TRUE(log_->contains("gateway: connect failed: "));
  EXPECT_TRUE(log_->contains("gateway: reconnecting in "));
}

// The close code and reason the server sends, the error text the client must report, and whether
// storage still holds a session afterwards.
struct RefusalCase {
  const char* name;
  std::uint16_t code;
  std::string reason;
  std::string error_text;
  bool keeps_stored_session;
};

TEST_F(GatewayTest, RefusedSessionFailsTheOutboxAndGoesOffline) {
  const RefusalCase cases[] = {
      {"4004 with an error body", 4004, R"({"code":40100,"message":"unauthorized"})", "unauthorized", false},
      {"4004 without one", 4004, "nope", "unauthorized", false},
      {"4001", 4001, "unknown opcode", "gateway closed the connection (code 4001)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old client is dropped before its storage is replaced, so each case starts from a fresh
    // client, store and server.
    client_.reset();
    storage_ = std::make_shared<MemoryStorage>();
    start_server();
    client();
    sign_in();
    until_state(ConnectionState::Connected);
    // Every post hangs, so the messages are still queued when the session ends.
    server().inject_fault("POST /v1/channels/*/messages", fixtures::Fault::delayed(3s), fixtures::kAlways);
    std::vector<std::string> nonces;
    for (auto text : {"one", "two"}) nonces.push_back(*client()->send_message(channel_, text, {}));
    drain_events(100ms);

    server().gateway_close(user_.id, c.code, c.reason);
    // Collects events up to and including the first Error event.
    auto events = events_until([](const ClientEvent& e) { return e.kind() == ClientEventKind::Error; });
    std::vector<std::string> failed;
    std::vector<ClientEventKind> kinds;
    for (const auto& e : events) {
      if (auto* f = std::get_if<model::MessageFailedPayload>(&e.value)) {
        EXPECT_EQ(f->error.to_string(), "signed out");
        failed.push_back(f->nonce);
      }
      // Message-failure and voice events are filtered out, so the last three remaining kinds must
      // be Connection, Snapshot and Error, in that order.
      if (e.kind() != ClientEventKind::MessageFailed && e.kind() != ClientEventKind::Voice) kinds.push_back(e.kind());
    }
    EXPECT_EQ(failed, nonces);
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds[kinds.size() - 3], ClientEventKind::Connection);
    EXPECT_EQ(kinds[kinds.size() - 2], ClientEventKind::Snapshot);
    // 4004 gives "unauthorized" whether or not the reason holds a JSON error body. 4001 gives the
    // generic close text with its code.
    EXPECT_EQ(std::get<model::ClientError>(events.back().value).to_string(), c.error_text);
    EXPECT_TRUE(
        is_state(ConnectionState::Offline)(*std::find_if(events.begin(), events.end(), [](const ClientEvent& e) {
          return e.kind() == ClientEventKind::Connection && is_state(ConnectionState::Offline)(e);
        })));
    EXPECT_FALSE(client()->current_generation());
    // After 4004 the stored session is cleared, while after 4001 it is kept.
    EXPECT_EQ(storage_->stored().has_value(), c.keeps_stored_session);
    EXPECT_TRUE(log_->contains("gateway: session ended (" + c.error_text + ")"));
    // Nothing reconnects afterwards.
    const auto attempts = upgrades();
    // The upgrade count must stay the same over 150 ms, so no new connection attempt follows the
    // refusal.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(upgrades(), attempts);
    // The log is detached and dropped at the end of each case, matching the close-code test below,
    // which does the same before each case.
    log_->detach();
    log_.reset();
  }
}

TEST_F(GatewayTest, SignOutDuringTheBackOffWaitEndsTheTaskAtOnce) {
  start_server({.heartbeat_grace_ms = 60'000});
  // On the manual clock the back-off sleep never ends by itself, so only end_session can end the
  // wait.
  async::ManualClock manual;
  GatewayOptions options;
  options.clock = &manual;
  client(std::nullopt, std::move(options));
  sign_in();
  until_state(ConnectionState::Connected);
  server().gateway_close(user_.id, 1000, "");
  until_state(ConnectionState::Reconnecting);
  ASSERT_TRUE(eventually([&] { return log_->contains("gateway: reconnecting in "); }));
  ASSERT_TRUE(manual.wait_for_sleepers(1));
  const auto began = std::chrono::steady_clock::now();
  run(client()->end_session(std::nullopt, false, false));
  // Finishing well under a second shows the sleeping task was woken by the sign-out, not by its
  // own wait.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 900ms);  // the task ended before the join's bound
  EXPECT_TRUE(eventually([&] { return manual.sleepers() == 0; }));
  // A single upgrade means the wait was never followed by a second connection.
  EXPECT_EQ(upgrades(), 1u);
}

TEST_F(GatewayTest, SignOutDuringTheResumePauseEndsTheTaskAtOnce) {
  start_server({.heartbeat_grace_ms = 60'000});
  async::ManualClock manual;
  GatewayOptions options;
  options.clock = &manual;
  client(std::nullopt, std::move(options));
  sign_in();
  until_state(ConnectionState::Connected);
  server().gateway_invalid_session(user_.id, true);
  // The pause is the only sleep longer than a second from now on.
  ASSERT_TRUE(eventually([&] {
    auto next = manual.next_deadline();
    return next && *next - manual.now() >= 1s;
  }));
  const auto began = std::chrono::steady_clock::now();
  run(client()->end_session(std::nullopt, false, false));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 900ms);
  EXPECT_TRUE(eventually([&] { return manual.sleepers() == 0; }));
  // No resume was sent, so the pause ended without a reconnect.
  EXPECT_TRUE(client_frames("resume").empty());
}

}  // namespace
}  // namespace zun::client_core::testing

namespace zun::client_core::testing {
namespace {

struct CloseCase {
  std::uint16_t code;
  std::chrono::nanoseconds least_delay;
  bool identifies_again;
};

// The service's reconnect codes: how long at least, and whether the next connection resumes.
TEST_F(GatewayTest, ReconnectCloseCodesSetTheWaitAndTheResume) {
  // 1000 and 4009 reconnect at once and resume. 4000 waits at least 1 s and 4008 at least 5 s,
  // both then resuming. 4003 reconnects at once but identifies again.
  const CloseCase cases[] = {
      {1000, 0s, false}, {4000, 1s, false}, {4003, 0s, true}, {4008, 5s, false}, {4009, 0s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Client and log are cleared before a new server starts, so each case's checks see only its
    // own frames and lines.
    client_.reset();
    if (log_) log_->detach();
    log_.reset();
    start_server({.heartbeat_grace_ms = 60'000});
    async::ManualClock manual;
    std::mutex mutex;
    std::vector<std::chrono::nanoseconds> delays;
    GatewayOptions options;
    options.clock = &manual;
    options.on_reconnect_delay = [&](std::chrono::nanoseconds d) {
      std::lock_guard lock(mutex);
      delays.push_back(d);
    };
    client(std::nullopt, std::move(options));
    sign_in();
    until_state(ConnectionState::Connected);
    server().gateway_close(user_.id, c.code, "");
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(mutex);
      return !delays.empty();
    }));
    {
      std::lock_guard lock(mutex);
      EXPECT_GE(delays[0], c.least_delay);
      // The first delay must fall in [least, max(least, 20 ms) + 1 ms). For example, 4008 gives [5
      // s, 5.001 s) and 1000 gives [0, 21 ms).
      EXPECT_LT(delays[0], std::max<std::chrono::nanoseconds>(c.least_delay, 20ms) + 1ms);
    }
    ASSERT_TRUE(manual.wait_for_sleepers(1));
    // Six seconds covers the longest wait, the 5 s of 4008.
    manual.advance(6s);
    // Two handshakes in total: the first identify plus the one reconnect, whether resume or
    // identify.
    ASSERT_TRUE(eventually([&] { return client_frames("identify").size() + client_frames("resume").size() == 2; }));
    EXPECT_EQ(client_frames("identify").size(), c.identifies_again ? 2u : 1u);
    // The session is ended so no task from this case is still running when the next case resets
    // the client.
    run(client()->end_session(std::nullopt, false, false));
  }
}

}  // namespace
}  // namespace zun::client_core::testing
