// The history catch-up after a fresh gateway identification.

#include "client_support.h"

namespace zun::client_core::testing {
namespace {

class CatchUpTest : public ClientTest {
 protected:
  // Loads the real guild snapshot over REST and applies it as the ready state. This puts both
  // channels in the store's index; ensure_message_cache and store_message_page ignore unindexed
  // channels.
  void SetUp() override {
    auto user = sign_in();
    Rest rest = client()->rest()->first;
    auto snapshot =
        run(rest.request_json<model::GuildSnapshot>(http::Method::Get, "/v1/guilds/" + std::to_string(guild_)));
    ASSERT_TRUE(snapshot) << snapshot.error().to_string();
    std::vector<model::GuildSnapshot> guilds{std::move(*snapshot)};
    run(client()->apply_ready(generation(), user.user, model::StatusSetting::Online, {}, {}, std::move(guilds)));
  }

  // Seeds `count` messages and loads the newest 50 into the channel's cache.
  void cache_channel(fixtures::Id channel, int count) {
    // With at most 50 seeded, the newest-page request below comes back short, so the cache is
    // marked complete.
    for (int i = 0; i < count; ++i) server_.add_message(channel, user_.id, "old " + std::to_string(i));
    Rest rest = client()->rest()->first;
    auto page = run(rest.request_json<std::vector<model::Message>>(
        http::Method::Get, messages_path(model::Snowflake(channel), std::nullopt, std::nullopt, 50)));
    ASSERT_TRUE(page);
    // Writes go through the current generation's store, as the client's own code would.
    client()->write_store(generation(), [&](Store& store) {
      store.ensure_message_cache(model::Snowflake(channel));
      store.store_message_page(model::Snowflake(channel), std::nullopt, 50, *page);
    });
  }

  // Returns a copy, so each call reflects the store at that moment.
  std::optional<ChannelMessages> cache_of(fixtures::Id channel) {
    return client()->read_store([&](const Store& s) { return s.message_cache(model::Snowflake(channel)); });
  }

  std::size_t created_events(const std::vector<ClientEvent>& events) {
    std::size_t n = 0;
    for (auto& e : events) {
      // Only gateway MessageCreate events count; other client events are skipped.
      if (auto* g = std::get_if<model::Event>(&e.value); g && std::holds_alternative<model::MessageCreateEvent>(*g))
        ++n;
    }
    return n;
  }
};

TEST_F(CatchUpTest, PagesThroughMissedHistoryWithinItsBudget) {
  struct Case {
    int missed;
    std::size_t requests;
    std::size_t events;
    bool cache_kept;
  };
  // Each case gives missed messages, GETs, create events and cache kept. 30 missed fit in one page
  // of 100. 100 missed need a full page plus one more. With 600 missed the test expects five
  // requests, 500 events and the cache dropped.
  const Case cases[] = {{30, 1, 30, true}, {100, 2, 100, true}, {600, 5, 500, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missed);
    // Each pass adds 3 more old messages and reloads the newest page into the cache.
    cache_channel(channel_a_, 3);
    // Captured before the missed messages exist, so it is the id the first catch-up request must
    // start after.
    const auto newest = cache_of(channel_a_)->messages.back().id;
    for (int i = 0; i < c.missed; ++i) server_.add_message(channel_a_, user_.id, "new " + std::to_string(i));
    // Events raised so far are discarded, so the later count sees only the catch-up's.
    drain_events(50ms);
    server_.clear_logs();

    run(message_catch_up(client().inner(), generation()));

    auto gets = requests("GET", messages_path_of(channel_a_));
    ASSERT_EQ(gets.size(), c.requests);
    EXPECT_EQ(gets[0].target, messages_path_of(channel_a_) + "?after=" + std::to_string(newest.get()) + "&limit=100");
    EXPECT_EQ(created_events(drain_events(100ms)), c.events);
    auto cache = cache_of(channel_a_);
    EXPECT_EQ(cache.has_value(), c.cache_kept);
    if (cache) {
      EXPECT_EQ(cache->messages.back().content, "new " + std::to_string(c.missed - 1));
    }
  }
}

TEST_F(CatchUpTest, AFailedChannelLosesOnlyItsOwnCache) {
  cache_channel(channel_a_, 3);
  cache_channel(channel_b_, 3);
  server_.add_message(channel_a_, user_.id, "missed a");
  server_.add_message(channel_b_, user_.id, "missed b");
  // Only the first GET for channel a fails. Channel b's request is unaffected.
  server_.inject_fault("GET " + messages_path_of(channel_a_), Fault::error(500, 50000, "broken"), 1);
  server_.clear_logs();
  drain_events(50ms);

  run(message_catch_up(client().inner(), generation()));

  EXPECT_FALSE(cache_of(channel_a_));
  auto b = cache_of(channel_b_);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->messages.back().content, "missed b");
  EXPECT_EQ(requests("GET", messages_path_of(channel_b_)).size(), 1u);
  // The one create event comes from channel b alone.
  EXPECT_EQ(created_events(drain_events(100ms)), 1u);
}

TEST_F(CatchUpTest, NothingCachedNothingAsked) {
  server_.clear_logs();
  run(message_catch_up(client().inner(), generation()));
  EXPECT_TRUE(requests("GET", "/v1/channels/").empty());
  // An empty cache is dropped without a request.
  client()->write_store(generation(), [&](Store& s) { s.ensure_message_cache(model::Snowflake(channel_a_)); });
  ASSERT_TRUE(cache_of(channel_a_));
  run(message_catch_up(client().inner(), generation()));
  EXPECT_TRUE(requests("GET", "/v1/channels/").empty());
  EXPECT_FALSE(cache_of(channel_a_));
}

TEST_F(CatchUpTest, AFreshConnectionStartsItAndAResumeDoesNot) {
  cache_channel(channel_a_, 3);
  server_.add_message(channel_a_, user_.id, "missed");
  server_.clear_logs();
  // The second argument marks a resumed connection, which must not start a catch-up.
  client()->on_gateway_connected(generation(), true);
  // Gives any catch-up that was wrongly started time to send its request.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(requests("GET", messages_path_of(channel_a_)).empty());
  client()->on_gateway_connected(generation(), false);
  EXPECT_TRUE(eventually([&] { return cache_of(channel_a_)->messages.back().content == "missed"; }));
  EXPECT_EQ(requests("GET", messages_path_of(channel_a_)).size(), 1u);
}

TEST_F(CatchUpTest, APageForAnEndedSessionIsDropped) {
  cache_channel(channel_a_, 3);
  server_.add_message(channel_a_, user_.id, "missed");
  // The first history GET is held for 500ms, so its page arrives after the session below has
  // ended.
  server_.inject_fault("GET " + messages_path_of(channel_a_), Fault::delayed(500ms), 1);
  auto task = rt_.spawn(message_catch_up(client().inner(), generation()));
  std::this_thread::sleep_for(100ms);
  // The session ends while the catch-up still waits on its page.
  run(client()->end_session(std::nullopt, false, false));
  drain_events(50ms);
  // A new session with a fresh store exists before the delayed page is handled.
  sign_in();
  ASSERT_TRUE(task.blocking_join());
  // No gateway event may come out of the old session's page.
  for (auto& e : drain_events(100ms)) EXPECT_NE(e.kind(), ClientEventKind::Gateway);
  // The new session's store holds nothing of the old one.
  EXPECT_TRUE(client()->read_store([](const Store& s) { return s.cached_channels(); }).empty());
}

}  // namespace
}  // namespace zun::client_core::testing
