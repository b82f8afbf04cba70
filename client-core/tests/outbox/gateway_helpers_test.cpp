/*
 * Tests the gateway's pure helpers, apart from any connection. They cover building the socket URL
 * from a base URL, mapping close codes to a reconnect or a failure, placing the first heartbeat
 * inside the interval, and assembling Ready from guild events that arrive one by one.
 */
#include <gtest/gtest.h>

#include "client_core/gateway_helpers.h"

namespace zun::client_core {
namespace {

using namespace std::chrono_literals;

TEST(GatewayHelpers, Url) {
  // `http` becomes `ws` and `https` becomes `wss`. A base without a scheme is kept as it is, and
  // the versioned gateway path is appended.
  EXPECT_EQ(gateway_url("http://127.0.0.1:8080"), "ws://127.0.0.1:8080/v1/gateway?v=1");
  EXPECT_EQ(gateway_url("https://chat.example"), "wss://chat.example/v1/gateway?v=1");
  EXPECT_EQ(gateway_url("chat.example"), "chat.example/v1/gateway?v=1");
}

TEST(GatewayHelpers, CloseOutcomes) {
  using R = GatewayEnd::Reconnect;
  // A missing code means no close frame at all.
  auto reconnect = [](std::optional<std::uint16_t> code) {
    std::optional<CloseFrame> frame;
    if (code) frame = CloseFrame{*code, ""};
    return close_outcome(frame);
  };
  // No frame, 1000 and 4009 give the default reconnect. 4000 waits 1 s, 4003 reconnects at once
  // with the flag set, and 4008 waits 5 s. The other codes listed fail with the code in the
  // message, and 4004 fails as Unauthorized.
  EXPECT_EQ(reconnect(std::nullopt), GatewayEnd{R{}});
  EXPECT_EQ(reconnect(1000), GatewayEnd{R{}});
  EXPECT_EQ(reconnect(4000), (GatewayEnd{R{1s, false}}));
  EXPECT_EQ(reconnect(4003), (GatewayEnd{R{0ms, true}}));
  EXPECT_EQ(reconnect(4008), (GatewayEnd{R{5s, false}}));
  EXPECT_EQ(reconnect(4009), GatewayEnd{R{}});
  for (std::uint16_t code : {4001, 4002, 4005, 4006, 4007, 4010, 4999}) {
    auto end = reconnect(code);
    auto* failed = std::get_if<GatewayEnd::Failed>(&end.value);
    ASSERT_TRUE(failed) << code;
    EXPECT_EQ(failed->error.to_string(), "gateway closed the connection (code " + std::to_string(code) + ")");
  }
  auto unauthorized = reconnect(4004);
  auto* failed = std::get_if<GatewayEnd::Failed>(&unauthorized.value);
  ASSERT_TRUE(failed);
  ASSERT_TRUE(failed->error.api_error());
  EXPECT_TRUE(std::holds_alternative<model::ApiError::Unauthorized>(failed->error.api_error()->kind()));
}

TEST(GatewayHelpers, HeartbeatStartsWithinTheInterval) {
  const auto now = std::chrono::steady_clock::time_point{} + 10s;
  // With a fraction of 0.25, the first beat of a 40 s interval comes 10 s after `now`. A random
  // fraction keeps it between `now` and one interval later.
  EXPECT_EQ(HeartbeatSchedule::create_with(40s, now, 0.25).next, now + 10s);
  auto random = HeartbeatSchedule::create(40s, now);
  EXPECT_GE(random.next, now);
  EXPECT_LE(random.next, now + 40s);
}

TEST(GatewayHelpers, ReadyAssemblyKeepsUnexpectedGuilds) {
  // Ready expects guilds 1 and 2. Unexpected guild 9 is added to the expected ids and its snapshot
  // is kept. Guild 1 stays pending, so the assembly is incomplete. The non-guild event is
  // buffered.
  auto a = ReadyAssembly::create(model::User{}, {model::Snowflake(1), model::Snowflake(2)}, 7, {});
  model::GuildSnapshot g2;
  g2.guild.id = model::Snowflake(2);
  model::GuildSnapshot g9;
  g9.guild.id = model::Snowflake(9);
  a.record(model::GuildCreateEvent{g2});
  a.record(model::GuildCreateEvent{g9});
  a.record(model::StatusSettingUpdateEvent{model::StatusSetting::Idle});
  EXPECT_FALSE(a.complete());
  EXPECT_EQ(a.pending.size(), 1u);
  EXPECT_EQ(a.expected_ids,
            (std::vector<model::Snowflake>{model::Snowflake(1), model::Snowflake(2), model::Snowflake(9)}));
  EXPECT_EQ(a.buffered.size(), 1u);
  EXPECT_EQ(a.snapshots.size(), 2u);
}

}  // namespace
}  // namespace zun::client_core
