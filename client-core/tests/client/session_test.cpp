// Session start, sign-in, restore, sign-out and shutdown against the fake chat service.

#include <set>

#include "client_support.h"

namespace zun::client_core::testing {
namespace {

using model::ConnectionState;

// Returns null for every event that is not a connection status.
const model::ConnectionStatus* connection_of(const ClientEvent& e) {
  return std::get_if<model::ConnectionStatus>(&e.value);
}

TEST_F(ClientTest, FreshClientHasNoSession) {
  auto& c = client();
  // With no session, rest() fails with NotSignedIn and rest_for_session(0) is empty.
  EXPECT_EQ(c->rest().error().kind(), model::ClientError::Kind::NotSignedIn);
  EXPECT_FALSE(c->rest_for_session(0));
  // Offline, with no ping.
  EXPECT_EQ(c->connection(), (model::ConnectionStatus{ConnectionState::Offline, std::nullopt}));
  auto snap = c->snapshot();
  EXPECT_FALSE(snap.me);
  EXPECT_TRUE(snap.guilds.empty());
  // The send is refused before anything is queued.
  EXPECT_EQ(c->send_message(channel_a_, "hi", {}).error().kind(), model::ClientError::Kind::NotSignedIn);
}

TEST_F(ClientTest, SignInStoresTheSessionAndConnects) {
  auto user = sign_in();
  EXPECT_EQ(user.server_url, server_.base_url());
  // The first event after sign-in reports Connecting.
  auto first = next_event();
  ASSERT_TRUE(first);
  ASSERT_TRUE(connection_of(*first));
  EXPECT_EQ(connection_of(*first)->state, ConnectionState::Connecting);

  // The stored session holds the server URL, the token and the user.
  auto stored = run(storage_->load_session());
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->server_url, server_.base_url());
  EXPECT_EQ((*stored)->token.expose(), token_);
  EXPECT_EQ((*stored)->user, user.user);

  // The first session gets generation 1.
  EXPECT_EQ(generation(), 1u);
  EXPECT_EQ(client()->session_user(), user);
  // Waited for, since the gateway starts asynchronously.
  EXPECT_TRUE(eventually([&] { return gateway_.running.load() == 1; }));
}

TEST_F(ClientTest, SecondSignInEndsTheFirstSessionWithTheServerTold) {
  sign_in();
  const std::string first_token = token_;
  // The second sign-in makes generation 2. It sends one logout, which carries the first session's
  // token.
  sign_in();
  EXPECT_EQ(generation(), 2u);
  auto logouts = requests("POST", "/v1/auth/logout");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].headers["authorization"], "Bearer " + first_token);
  // The first session's gateway was closed; only the second one runs.
  EXPECT_TRUE(eventually([&] { return gateway_.running.load() == 1; }));
  // The stored session is replaced by the second sign-in's.
  auto stored = run(storage_->load_session());
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->token.expose(), token_);
}

TEST_F(ClientTest, SignOutFailsQueuedMessagesInOrderThenGoesOffline) {
  sign_in();
  drain_events();
  // Every post hangs long enough for the sign-out to find the messages still queued.
  server_.inject_fault("POST /v1/channels/*/messages", Fault::delayed(2s), fixtures::kAlways);
  std::vector<std::string> nonces;
  // The nonces are kept in send order to compare with the order of the failures.
  for (auto text : {"one", "two", "three"}) nonces.push_back(*client()->send_message(channel_a_, text, {}));
  // Waits until the first post is in flight, so the sign-out meets an outstanding request.
  ASSERT_TRUE(eventually(
      [&] { return !client()->outbox_copy().queue().empty() && client()->outbox_copy().queue().front().in_flight; }));

  run(client()->end_session(std::nullopt, true, true));

  // 2500 ms outlasts the 2 s delay, so an ack from a late answer would still be caught.
  auto events = drain_events(2500ms);
  std::vector<std::string> failed;
  std::size_t offline_at = 0;
  std::size_t voice_at = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (auto* f = std::get_if<model::MessageFailedPayload>(&events[i].value)) {
      EXPECT_EQ(f->error.kind(), model::ClientError::Kind::SignedOut);
      EXPECT_EQ(f->error.to_string(), "signed out");
      failed.push_back(f->nonce);
    }
    if (auto* c = connection_of(events[i])) {
      EXPECT_EQ(*c, (model::ConnectionStatus{ConnectionState::Offline, std::nullopt}));
      offline_at = i;
    }
    if (events[i].kind() == ClientEventKind::Voice) voice_at = i;
    EXPECT_NE(events[i].kind(), ClientEventKind::MessageAck);
  }
  EXPECT_EQ(failed, nonces);
  // The indices are the last ones seen: three failures at 0 to 2, then Offline at 3, then the
  // voice event at 4.
  EXPECT_EQ(offline_at, 3u);
  EXPECT_EQ(voice_at, 4u);

  auto logouts = requests("POST", "/v1/auth/logout");
  ASSERT_EQ(logouts.size(), 1u);
  // The logout carries the ended session's token.
  EXPECT_EQ(logouts[0].headers["authorization"], "Bearer " + token_);
  EXPECT_FALSE(client()->current_generation());
  EXPECT_FALSE(client()->snapshot().me);
  auto stored = run(storage_->load_session());
  ASSERT_TRUE(stored);
  EXPECT_FALSE(*stored);
  // The gateway is stopped when end_session returns, with no waiting.
  EXPECT_EQ(gateway_.running.load(), 0);
}

TEST_F(ClientTest, SignOutCompletesWhenTheServerIsGone) {
  sign_in();
  drain_events();
  // With the server gone, the logout cannot reach it. The sign-out still finishes, publishes a
  // connection event first and clears the generation.
  server_.stop();
  run(client()->end_session(std::nullopt, true, true));
  auto events = drain_events();
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(connection_of(events[0]));
  EXPECT_FALSE(client()->current_generation());
}

TEST_F(ClientTest, SignOutWhileSignedOutPublishesNothing) {
  // Creates the client first, so the sign-out meets a client with no session.
  client();
  run(client()->end_session(std::nullopt, true, true));
  EXPECT_TRUE(drain_events().empty());
}

TEST_F(ClientTest, ShutdownKeepsTheStoredSessionAndToldTheServerNothing) {
  auto user = sign_in();
  // Shutdown ends the session locally: no logout request, gateway stopped, stored session kept.
  run(client()->shutdown());
  EXPECT_TRUE(requests("POST", "/v1/auth/logout").empty());
  EXPECT_FALSE(client()->current_generation());
  EXPECT_EQ(gateway_.running.load(), 0);
  auto stored = run(storage_->load_session());
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->user, user.user);

  // The next start restores it.
  drain_events();
  // Restoring reuses the stored user. The generation counter continues at 2 instead of restarting.
  auto restored = run(client()->restore_session());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->user, user.user);
  EXPECT_EQ(generation(), 2u);
}

TEST_F(ClientTest, StaleGenerationsChangeNothing) {
  sign_in();
  sign_in();
  drain_events();
  auto& c = client();
  // Generation 1 is stale after the second sign-in. Its state change and ready are ignored, with
  // no event, no snapshot change and no storage write.
  c->set_connection_state(1, ConnectionState::Connected, 40);
  EXPECT_FALSE(c->rest_for_session(1));
  EXPECT_TRUE(c->rest_for_session(2));
  model::User other{model::Snowflake(999), "someone"};
  run(c->apply_ready(1, other, model::StatusSetting::Idle, {}, {}, {}));
  EXPECT_TRUE(drain_events(100ms).empty());
  EXPECT_NE(c->snapshot().me->user.id, model::Snowflake(999));
  // The stored session still belongs to the current one.
  auto stored = run(storage_->load_session());
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->token.expose(), token_);
}

TEST_F(ClientTest, ConnectionEventsOnlyOnChange) {
  sign_in();
  drain_events();
  auto& c = client();
  const auto g = generation();
  // The first call emits, the identical second does not, and dropping the ping emits again: two
  // events.
  c->set_connection_state(g, ConnectionState::Connected, 40);
  c->set_connection_state(g, ConnectionState::Connected, 40);
  c->set_connection_state(g, ConnectionState::Connected, std::nullopt);
  auto events = drain_events(100ms);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(*connection_of(events[1]), (model::ConnectionStatus{ConnectionState::Connected, std::nullopt}));
  // While reconnecting, a ping update is ignored.
  c->set_connection_state(g, ConnectionState::Reconnecting, std::nullopt);
  c->update_ping(g, 55);
  EXPECT_EQ(c->connection().ping_ms, std::nullopt);
}

TEST_F(ClientTest, ReadyRewritesTheStoredSessionOnlyWhenTheUserChanged) {
  auto user = sign_in();
  auto& c = client();
  const auto g = generation();
  std::atomic<int> writes{0};
  // Counts only writes of session.json.
  storage_->set_write_hook([&](const std::filesystem::path& path, model::SaveTicket) {
    if (path.filename() == "session.json") ++writes;
  });
  // A ready with the same user writes nothing. A changed bio causes one write that stores the new
  // bio.
  run(c->apply_ready(g, user.user, model::StatusSetting::Online, {}, {}, {}));
  EXPECT_EQ(writes.load(), 0);
  auto changed = user.user;
  changed.bio = "new bio";
  run(c->apply_ready(g, changed, model::StatusSetting::Online, {}, {}, {}));
  EXPECT_EQ(writes.load(), 1);
  auto stored = run(storage_->load_session());
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->user->bio, "new bio");
}

TEST_F(ClientTest, IdleAndStatusReachTheGateway) {
  sign_in();
  drain_events();
  auto& c = client();
  // The repeated idle is a duplicate. One Gateway event is published, and two commands in all
  // reach the gateway.
  c->set_idle(true);
  c->set_idle(true);
  ASSERT_TRUE(c->set_status(model::StatusSetting::DoNotDisturb));
  auto events = drain_events(100ms);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind(), ClientEventKind::Gateway);
  EXPECT_EQ(c->snapshot().status, model::StatusSetting::DoNotDisturb);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(gateway_.mutex);
    return gateway_.commands.size() == 2;
  }));
}

TEST_F(ClientTest, DroppingTheLastHandleClosesTheSession) {
  sign_in();
  EXPECT_EQ(gateway_.running.load(), 1);
  // inner outlives the handle, so it can show that dropping the last handle ended the session.
  auto inner = client().inner();
  client_.reset();
  EXPECT_FALSE(inner->current_generation());
  EXPECT_TRUE(eventually([&] { return gateway_.running.load() == 0; }));
}

}  // namespace
}  // namespace zun::client_core::testing

namespace zun::client_core::testing {
namespace {

TEST_F(ClientTest, AUserAgentWithALineBreakFailsCreation) {
  auto s = settings();
  // A CR LF in the user agent makes creation fail with a Network error.
  s.user_agent = "zun\r\nX-Evil: 1";
  auto made = run(Client::create(rt_.executor(), s, FileStorage::open(s.storage)));
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind(), model::ClientError::Kind::Network);
}

TEST_F(ClientTest, SendingWhileASessionEndsNeverLosesTheMessage) {
  // Every accepted message ends in exactly one ack or one failure, whenever the sign-out
  // lands between the check for a session and the queueing.
  sign_in();
  drain_events();
  // Every post is held 300 ms, so sends and the sign-out overlap.
  server_.inject_fault("POST /v1/channels/*/messages", Fault::delayed(300ms), fixtures::kAlways);
  std::vector<std::string> accepted;
  // accepted is written only by this thread and read after join.
  std::thread sender([&] {
    for (int i = 0; i < 200; ++i) {
      if (auto nonce = client()->send_message(channel_a_, "m", {})) accepted.push_back(*nonce);
    }
  });
  run(client()->end_session(std::nullopt, false, false));
  sender.join();
  std::set<std::string> settled;
  for (auto& e : drain_events(800ms)) {
    if (auto* f = std::get_if<model::MessageFailedPayload>(&e.value)) {
      // insert returns false for a nonce already settled, so each nonce may end only once.
      EXPECT_TRUE(settled.insert(f->nonce).second);
    }
    if (auto* a = std::get_if<model::MessageAckPayload>(&e.value)) {
      EXPECT_TRUE(settled.insert(a->nonce).second);
    }
  }
  // Every accepted nonce is settled and nothing else is, and no entry is left in the queue.
  EXPECT_EQ(settled, std::set<std::string>(accepted.begin(), accepted.end()));
  EXPECT_TRUE(client()->outbox_copy().queue().empty());
}

}  // namespace
}  // namespace zun::client_core::testing
