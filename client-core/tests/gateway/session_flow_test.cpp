// A running gateway session: resume with replay, invalid sessions, server reconnects, the
// Ready with its guild snapshots, and the ends of a session.

#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include "gateway_support.h"
#include "model/gateway_frame.h"

namespace zun::client_core::testing {
namespace {

using model::ConnectionState;
using nlohmann::json;

// Reads the session id from the latest Ready the server sent. The vector must not be empty, since
// back() on an empty vector is undefined.
std::string ready_session_id(const std::vector<std::string>& readies) {
  return json::parse(readies.back())["d"]["sessionId"].get<std::string>();
}

// Skips events that are not gateway events and matches only a MessageCreateEvent whose content is
// exactly equal to the text given.
bool has_message(const std::vector<ClientEvent>& events, const std::string& content) {
  for (const auto& e : events) {
    const auto* ev = std::get_if<model::Event>(&e.value);
    if (!ev) continue;
    if (const auto* m = std::get_if<model::MessageCreateEvent>(ev); m && m->payload.content == content) return true;
  }
  return false;
}

TEST_F(GatewayTest, DroppedConnectionResumesWithSessionAndSequenceAndGetsTheReplay) {
  start_server();
  client();
  sign_in();
  until_state(ConnectionState::Connected);
  server().add_message(channel_, user_.id, "before");
  // Waits for a gateway event so the dispatch for "before" has been sent and counted before the
  // highest sequence is read.
  events_until([](const ClientEvent& e) { return e.kind() == ClientEventKind::Gateway; });
  const std::string sid = ready_session_id(server_frames("ready"));
  // The resume must carry the highest seq of all dispatches so far, not the seq of the last frame
  // in the list.
  std::uint64_t last_seq = 0;
  for (const auto& d : server_frames("dispatch"))
    last_seq = std::max(last_seq, json::parse(d)["d"]["seq"].get<std::uint64_t>());

  server().gateway_close(user_.id, 4000, "go away for a while");  // retried after at least 1 s
  until_state(ConnectionState::Reconnecting);
  server().add_message(channel_, user_.id, "while away");
  // Events from the reconnect are kept, and the next 300 ms are added because replayed dispatches
  // can arrive after the state turns Connected.
  auto events = until_state(ConnectionState::Connected, 10s);
  for (auto& e : drain_events(300ms)) events.push_back(std::move(e));
  const auto resumes = client_frames("resume");
  ASSERT_EQ(resumes.size(), 1u);
  auto resume = json::parse(resumes[0])["d"];
  EXPECT_EQ(resume["sessionId"], sid);
  EXPECT_EQ(resume["lastSeq"].get<std::uint64_t>(), last_seq);
  EXPECT_EQ(resume["token"], user_.token);
  // A single identify shows the second connection resumed instead of starting a new session.
  EXPECT_EQ(client_frames("identify").size(), 1u);
  EXPECT_TRUE(log_->contains("gateway: resumed"));
  EXPECT_TRUE(log_->contains("gateway: closed by server: code 4000"));
  // The message sent while away came with the replay.
  EXPECT_TRUE(has_message(events, "while away"));
}

TEST_F(GatewayTest, ResumableInvalidSessionResumesAfterThePause) {
  start_server({.heartbeat_grace_ms = 10'000});
  client();
  sign_in();
  until_state(ConnectionState::Connected);
  const std::string sid = ready_session_id(server_frames("ready"));
  // A resumable invalid session leads to a resume with the same session id after a pause. The 5 s
  // wait leaves room for that pause.
  server().gateway_invalid_session(user_.id, true);
  ASSERT_TRUE(eventually([&] { return client_frames("resume").size() == 1; }, 5s));
  EXPECT_EQ(json::parse(client_frames("resume")[0])["d"]["sessionId"], sid);
  EXPECT_EQ(client_frames("identify").size(), 1u);
}

TEST_F(GatewayTest, UnresumableInvalidSessionIdentifiesAgain) {
  start_server();
  client();
  sign_in();
  until_state(ConnectionState::Connected);
  // Not resumable: the client sends a second identify and no resume, and the server answers with a
  // second Ready.
  server().gateway_invalid_session(user_.id, false);
  ASSERT_TRUE(eventually([&] { return client_frames("identify").size() == 2; }));
  EXPECT_TRUE(log_->contains("gateway: session invalid, identifying again"));
  EXPECT_TRUE(client_frames("resume").empty());
  ASSERT_TRUE(eventually([&] { return server_frames("ready").size() == 2; }));
}

TEST_F(GatewayTest, ServerReconnectRequestReconnectsAtOnceAndResumes) {
  start_server();
  client();
  sign_in();
  until_state(ConnectionState::Connected);
  drain_events(100ms);
  server().gateway_reconnect(user_.id);
  auto events = until_state(ConnectionState::Reconnecting);
  for (auto& e : until_state(ConnectionState::Connected)) events.push_back(std::move(e));
  std::size_t reconnecting = 0;
  // The Reconnecting state is counted across both collected windows and must appear exactly once.
  for (const auto& e : events) reconnecting += is_state(ConnectionState::Reconnecting)(e) ? 1 : 0;
  EXPECT_EQ(reconnecting, 1u);
  EXPECT_TRUE(log_->contains("gateway: server asked to reconnect"));
  // A server-requested reconnect waits no back-off at all, so the chosen delay is logged as 0ns.
  EXPECT_TRUE(log_->contains("gateway: reconnecting in 0ns"));
  EXPECT_EQ(client_frames("resume").size(), 1u);
  EXPECT_EQ(client_frames("identify").size(), 1u);
}

class ReadyTest : public GatewayTest {
 protected:
  void seed_guilds() {
    // The short grace means a client that stops heartbeating while it waits for snapshots is soon
    // dropped. The three added guilds, plus the user's existing one, give the four entries checked
    // below.
    start_server({.heartbeat_grace_ms = 150});
    for (const char* name : {"b", "c", "d"}) extra_.push_back(server().add_guild(user_.id, name));
  }
  // Guild ids in the order the last Ready listed them. Ids arrive as JSON strings and are parsed
  // with stoull.
  std::vector<std::uint64_t> ready_order() {
    std::vector<std::uint64_t> out;
    const json ready = json::parse(server_frames("ready").back());
    for (const auto& g : ready["d"]["guilds"]) out.push_back(std::stoull(g["id"].get<std::string>()));
    return out;
  }
  // Guild ids in the order the client's store snapshot holds them.
  std::vector<std::uint64_t> store_order() {
    std::vector<std::uint64_t> out;
    for (const auto& g : client()->snapshot().guilds) out.push_back(g.guild.id.get());
    return out;
  }
  std::vector<fixtures::Id> extra_;
};

TEST_F(ReadyTest, LateSnapshotStillGivesTheReadyOrder) {
  seed_guilds();
  // The snapshot for extra_[0] arrives 150 ms after the Ready. The store must still end in Ready
  // order, with no REST fetch and no missing-snapshot log line.
  server().set_ready_options({.late_guild = extra_[0], .late_delay = 150ms});
  client();
  sign_in();
  until_state(ConnectionState::Connected);
  EXPECT_EQ(store_order().size(), 4u);
  EXPECT_EQ(store_order(), ready_order());
  EXPECT_FALSE(log_->contains("missing after ready"));
  EXPECT_TRUE(requests_for_guilds().empty());
}

TEST_F(ReadyTest, MissingSnapshotIsFetchedOnceAfterTheDeadlineWhileHeartbeatsGoOn) {
  seed_guilds();
  server().set_ready_options({.missing_guild = extra_[1]});
  // The fetch is slow: without heartbeats meanwhile the server would drop the connection.
  server().inject_fault("GET /v1/guilds/*", fixtures::Fault::delayed(500ms));
  auto s = settings();
  // After 200 ms the missing guild is fetched over REST. The fetch takes 500 ms, and at least five
  // heartbeats during the handshake show beats continued while the client waited.
  s.ready_snapshot_wait = 200ms;
  client(s);
  sign_in();
  until_state(ConnectionState::Connected, 5s);
  const auto fetched = requests_for_guilds();
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0], "/v1/guilds/" + std::to_string(extra_[1]));
  EXPECT_EQ(log_->count("gateway: 1 guild snapshot(s) missing after ready"), 1u);
  EXPECT_EQ(store_order(), ready_order());
  EXPECT_EQ(client_frames("identify").size(), 1u);  // never dropped
  EXPECT_GE(client_frames("heartbeat").size(), 5u);
}

TEST_F(ReadyTest, UnavailableSnapshotLeavesTheGuildOut) {
  seed_guilds();
  server().set_ready_options({.missing_guild = extra_[2]});
  // The fetch fails with 500, so the guild is logged as unavailable and left out. The store keeps
  // Ready order minus that one id.
  server().inject_fault("GET /v1/guilds/*", fixtures::Fault::error(500, 50000, "internal error"));
  auto s = settings();
  s.ready_snapshot_wait = 100ms;
  client(s);
  sign_in();
  until_state(ConnectionState::Connected);
  EXPECT_TRUE(log_->contains("gateway: guild " + std::to_string(extra_[2]) + " unavailable: "));
  auto expected = ready_order();
  std::erase(expected, extra_[2]);
  EXPECT_EQ(store_order(), expected);
}

TEST_F(ReadyTest, ConnectionLostWhileTheReadyWaitsIdentifiesAfresh) {
  seed_guilds();
  server().set_ready_options({.missing_guild = extra_[1]});
  auto s = settings();
  // The long wait keeps the client inside the Ready step. A close at that point leads to a fresh
  // identify, never a resume, and the state is not Connected.
  s.ready_snapshot_wait = 10s;
  client(s);
  sign_in();
  ASSERT_TRUE(eventually([&] { return server_frames("ready").size() == 1; }));
  server().gateway_close(user_.id, 1000, "");
  ASSERT_TRUE(eventually([&] { return client_frames("identify").size() == 2; }));
  EXPECT_TRUE(client_frames("resume").empty());
  EXPECT_NE(client()->connection().state, ConnectionState::Connected);
}

}  // namespace
}  // namespace zun::client_core::testing
