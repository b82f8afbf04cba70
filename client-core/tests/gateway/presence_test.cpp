// Presence: the idle flag rides on identify, goes out once the server shows presence, and
// later changes are sent as they come.

#include <nlohmann/json.hpp>

#include "gateway_support.h"

namespace zun::client_core::testing {
namespace {

using model::ConnectionState;
using nlohmann::json;

TEST_F(GatewayTest, IdleAndStatusReachTheServer) {
  start_server();
  client()->set_idle(true);
  sign_in();
  until_state(ConnectionState::Connected);
  const auto identify = client_frames("identify");
  ASSERT_EQ(identify.size(), 1u);
  EXPECT_EQ(json::parse(identify[0])["d"]["idle"], true);
  // The first guildCreate shows presence; the idle flag then goes out once more.
  ASSERT_TRUE(eventually([&] { return client_frames("updatePresence").size() == 1; }));
  EXPECT_EQ(client_frames("updatePresence")[0], R"({"op":"updatePresence","d":{"idle":true}})");

  ASSERT_TRUE(client()->set_status(model::StatusSetting::DoNotDisturb));
  ASSERT_TRUE(eventually([&] { return client_frames("updatePresence").size() == 2; }));
  EXPECT_EQ(client_frames("updatePresence")[1], R"({"op":"updatePresence","d":{"status":"doNotDisturb"}})");

  client()->set_idle(false);
  ASSERT_TRUE(eventually([&] { return client_frames("updatePresence").size() == 3; }));
  EXPECT_EQ(client_frames("updatePresence")[2], R"({"op":"updatePresence","d":{"idle":false}})");
}

TEST_F(GatewayTest, ResumeWithLivePresenceRepeatsTheIdleFlag) {
  start_server();
  client();
  sign_in();
  until_state(ConnectionState::Connected);
  ASSERT_TRUE(eventually([&] { return client_frames("heartbeat").size() >= 1; }));
  drain_events(100ms);
  server().gateway_reconnect(user_.id);
  until_state(ConnectionState::Reconnecting);
  until_state(ConnectionState::Connected);
  ASSERT_EQ(client_frames("resume").size(), 1u);
  ASSERT_TRUE(eventually([&] { return client_frames("updatePresence").size() == 1; }));
  EXPECT_EQ(client_frames("updatePresence")[0], R"({"op":"updatePresence","d":{"idle":false}})");
}

}  // namespace
}  // namespace zun::client_core::testing
