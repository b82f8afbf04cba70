// A channel's history: the query, the store's answers, the session check and bad answers.

#include "messages_support.h"

namespace zun::client_core::testing {
namespace {

using model::Snowflake;

class ListMessagesTest : public MessagesTest {
 protected:
  // Full targets, query string included, of the GET requests logged for channel A's message path.
  std::vector<std::string> history_targets() {
    std::vector<std::string> out;
    for (auto& r : logged("GET", messages_path_of(channel_a_))) out.push_back(r.target);
    return out;
  }
};

TEST_F(ListMessagesTest, TheQueryFollowsBeforeAndTheClampedLimit) {
  sign_in_as("ann");
  struct Case {
    std::optional<std::uint64_t> before;
    std::optional<std::uint32_t> limit;
    std::string query;
  };
  // Without arguments the limit is 50. A limit of 0 is raised to 1 and 500 is lowered to 100.
  // before, when given, comes ahead of limit.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "?limit=50"}, {123, 20, "?before=123&limit=20"},   {123, 0, "?before=123&limit=1"},
      {123, 500, "?before=123&limit=100"},       {123, 100, "?before=123&limit=100"}, {123, 1, "?before=123&limit=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    server_.clear_logs();
    std::optional<Snowflake> before;
    if (c.before) before = Snowflake(*c.before);
    // Nothing is cached before message 123, so every case asks the server.
    client()->write_store(generation(), [&](Store& s) { s.drop_message_cache(Snowflake(channel_a_)); });
    auto page = call(client()->list_messages(Snowflake(channel_a_), before, c.limit));
    ASSERT_TRUE(page) << page.error().to_string();
    EXPECT_EQ(history_targets(), std::vector<std::string>{messages_path_of(channel_a_) + c.query});
  }
}

TEST_F(ListMessagesTest, ARepeatedPageComesFromTheStore) {
  for (int i = 0; i < 5; ++i) server_.add_message(channel_a_, user_.id, "m" + std::to_string(i));
  sign_in_as("ann");
  server_.clear_logs();
  auto first = call(client()->list_messages(Snowflake(channel_a_), std::nullopt, std::nullopt));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 5u);
  auto second = call(client()->list_messages(Snowflake(channel_a_), std::nullopt, std::nullopt));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // Older than the newest: the store knows it holds the whole history, so it answers too.
  auto older = call(client()->list_messages(Snowflake(channel_a_), (*first)[3].id, 2));
  ASSERT_TRUE(older);
  ASSERT_EQ(older->size(), 2u);
  EXPECT_EQ((*older)[0].content, "m1");
  EXPECT_EQ((*older)[1].content, "m2");
  EXPECT_EQ(history_targets().size(), 1u);

  // Cached answers need no session; an uncached page does.
  sign_out();
  server_.clear_logs();
  // After sign-out the same call fails with NotSignedIn, and no request reaches the server.
  auto signed_out = call(client()->list_messages(Snowflake(channel_a_), std::nullopt, std::nullopt));
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().kind(), model::ClientError::Kind::NotSignedIn);
  EXPECT_TRUE(server_.request_log().empty());
}

TEST_F(ListMessagesTest, APageFetchedForAnEndedSessionIsReturnedButNotRecorded) {
  server_.add_message(channel_a_, user_.id, "hello");
  struct Case {
    const char* name;
    const char* next_user;  // nullptr: only signed out
  };
  for (const Case c : {Case{"sign-out", nullptr}, Case{"another user", "bob"}, Case{"same user again", "ann"}}) {
    SCOPED_TRACE(c.name);
    sign_in_as("ann");
    // Only the next history GET is delayed 400 ms, which keeps the request in flight while the
    // session changes.
    server_.inject_fault("GET /v1/channels/*/messages", Fault::delayed(400ms), 1);
    auto task = rt_.spawn(client()->list_messages(Snowflake(channel_a_), std::nullopt, std::nullopt));
    // Waiting until the GET is logged ensures the session changes after the request went out.
    ASSERT_TRUE(eventually([&] { return !logged("GET", messages_path_of(channel_a_)).empty(); }));
    server_.clear_logs();
    if (c.next_user) {
      sign_in_as(c.next_user);
    } else {
      sign_out();
    }
    // The outer check is that the task finished; the inner one is that the page call succeeded.
    auto page = task.blocking_join();
    ASSERT_TRUE(page);
    ASSERT_TRUE(*page) << (*page).error().to_string();
    ASSERT_EQ((*page)->size(), 1u);
    EXPECT_EQ((**page)[0].content, "hello");
    auto cache = client()->read_store([&](const Store& s) { return s.message_cache(Snowflake(channel_a_)); });
    // Even the same user signing in again counts as a new session, so the fetched page is never
    // stored.
    EXPECT_TRUE(!cache || cache->messages.empty());
    // The second user is signed out so the next case starts from the same state as the first.
    if (c.next_user) sign_out();
  }
}

TEST_F(ListMessagesTest, AnAnswerThatIsNoMessageArrayIsAProtocolError) {
  sign_in_as("ann");
  for (auto body : {Fault::Body::NotJson, Fault::Body::Empty, Fault::Body::TrailingGarbage}) {
    // Each bad body is served once with status 200. The error must be a Protocol error whose text
    // holds code 10005 and the unexpected-response prefix.
    server_.inject_fault("GET /v1/channels/*/messages", Fault::status_with(200, body), 1);
    auto page = call(client()->list_messages(Snowflake(channel_a_), std::nullopt, std::nullopt));
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().kind(), model::ClientError::Kind::Protocol);
    EXPECT_NE(page_error(page.error()).find("\"code\":10005"), std::string::npos) << page_error(page.error());
    EXPECT_NE(page_error(page.error()).find("unexpected server response: "), std::string::npos);
    // The failed fetch leaves a cache entry for the channel, but it is empty and not marked
    // complete.
    auto cache = client()->read_store([&](const Store& s) { return s.message_cache(Snowflake(channel_a_)); });
    ASSERT_TRUE(cache);
    EXPECT_TRUE(cache->messages.empty());
    EXPECT_FALSE(cache->complete);
  }
  // A server error passes through as the mapped error.
  server_.inject_fault("GET /v1/channels/*/messages", Fault::error(503, 50300, "down"), 1);
  auto failed = call(client()->list_messages(Snowflake(channel_a_), std::nullopt, std::nullopt));
  ASSERT_FALSE(failed);
  ASSERT_TRUE(failed.error().api_error());
  EXPECT_EQ(failed.error().api_error()->code(), 50300u);
}

}  // namespace
}  // namespace zun::client_core::testing
