// The heartbeat schedule on a clock the test moves: the first beat within one period, an
// unacknowledged beat ends the connection, the server's request is answered at once.

#include <nlohmann/json.hpp>

#include "gateway_support.h"

namespace zun::client_core::testing {
namespace {

using model::ConnectionState;
using nlohmann::json;

class HeartbeatTest : public GatewayTest {
 protected:
  static constexpr auto kPeriod = std::chrono::milliseconds(40'000);

  // The server's own watch never fires during a test; time moves only by the manual clock.
  void connect(double first_share) {
    start_server({.heartbeat_interval_ms = static_cast<std::uint64_t>(kPeriod.count()), .heartbeat_grace_ms = 600'000});
    GatewayOptions options;
    options.clock = &manual_;
    const auto bits = static_cast<std::uint64_t>(first_share * 0x1.0p53) << 11;
    options.random = [bits] { return bits; };
    client(std::nullopt, std::move(options));
    sign_in();
    until_state(ConnectionState::Connected);
    ASSERT_TRUE(manual_.wait_for_sleepers(1));
  }
  std::size_t beats() const { return client_frames("heartbeat").size(); }
};

TEST_F(HeartbeatTest, FirstBeatComesWithinOnePeriodThenOnePeriodApart) {
  connect(0.999);
  const auto start = manual_.now();
  auto next = manual_.next_deadline();
  ASSERT_TRUE(next);
  EXPECT_LT(*next - start, kPeriod);
  EXPECT_GE(*next - start, kPeriod * 0.99);
  manual_.advance(*next - start - 1ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(beats(), 0u);
  manual_.advance(1ms);
  ASSERT_TRUE(eventually([&] { return beats() == 1; }));
  // The beat carries the last sequence of the session.
  std::uint64_t last_seq = 0;
  for (const auto& d : server_frames("dispatch"))
    last_seq = std::max(last_seq, json::parse(d)["d"]["seq"].get<std::uint64_t>());
  EXPECT_EQ(json::parse(client_frames("heartbeat")[0])["d"]["lastSeq"].get<std::uint64_t>(), last_seq);
  // Acknowledged: the ping is reported, and the next beat is one period later.
  events_until([](const ClientEvent& e) {
    const auto* c = std::get_if<model::ConnectionStatus>(&e.value);
    return c && c->ping_ms == std::optional<std::uint32_t>(0);
  });
  ASSERT_TRUE(
      eventually([&] { return manual_.next_deadline() && *manual_.next_deadline() - manual_.now() == kPeriod; }));
  manual_.advance(kPeriod);
  ASSERT_TRUE(eventually([&] { return beats() == 2; }));
}

TEST_F(HeartbeatTest, UnacknowledgedBeatReconnectsAndResumes) {
  connect(0.5);
  server().gateway_withhold_acks(true);
  manual_.advance(kPeriod / 2);
  ASSERT_TRUE(eventually([&] { return beats() == 1; }));
  ASSERT_TRUE(manual_.wait_for_sleepers(1));
  manual_.advance(kPeriod);
  ASSERT_TRUE(eventually([&] { return log_->contains("gateway: heartbeat not acknowledged, reconnecting"); }));
  server().gateway_withhold_acks(false);
  until_state(ConnectionState::Reconnecting);
  // The back-off wait runs on the same clock.
  ASSERT_TRUE(manual_.wait_for_sleepers(1));
  manual_.advance(1s);
  until_state(ConnectionState::Connected);
  EXPECT_EQ(client_frames("resume").size(), 1u);
  EXPECT_EQ(client_frames("identify").size(), 1u);
}

TEST_F(HeartbeatTest, ServerRequestIsAnsweredAtOnceAndRestartsThePeriod) {
  connect(0.5);
  server().gateway_request_heartbeat(user_.id);
  ASSERT_TRUE(eventually([&] { return beats() == 1; }));
  EXPECT_TRUE(
      eventually([&] { return manual_.next_deadline() && *manual_.next_deadline() - manual_.now() == kPeriod; }));
  // Withheld acks: the next due beat finds the answered request unacknowledged.
  server().gateway_withhold_acks(true);
  server().gateway_request_heartbeat(user_.id);
  ASSERT_TRUE(eventually([&] { return beats() == 2; }));
  EXPECT_FALSE(log_->contains("not acknowledged"));
}

}  // namespace
}  // namespace zun::client_core::testing
