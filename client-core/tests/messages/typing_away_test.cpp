// The typing throttle on a manual clock, and the away flag through the voice side.

#include "messages_support.h"

namespace zun::client_core::testing {
namespace {

using model::Snowflake;

class TypingAwayTest : public MessagesTest {
 protected:
  // Counts POSTs to one channel's typing path since the last `clear_logs`.
  std::size_t typing_posts(fixtures::Id channel) {
    return logged("POST", "/v1/channels/" + std::to_string(channel) + "/typing").size();
  }
  RestResult<void> typing(fixtures::Id channel) { return call(client()->send_typing(Snowflake(channel))); }
};

// Each call succeeds whether or not a POST goes out. Traced: the POST at 0 ms; nothing at 3000 or
// 7999 ms; at 8000 ms the second; 7999 ms later nothing; 1 ms later the third; 20000 ms later the
// fourth. So a channel sends at most one signal per 8000 ms since its last one. Channel b adds one
// more POST, for 5 in all, each with no body and no content-type.
TEST_F(TypingAwayTest, OneSignalPerChannelAndInterval) {
  sign_in_as("ann");
  server_.clear_logs();
  // (advance before the call, POSTs so far)
  const std::pair<std::chrono::milliseconds, std::size_t> steps[] = {
      {0ms, 1}, {3000ms, 1}, {4999ms, 1}, {1ms, 2}, {7999ms, 2}, {1ms, 3}, {20000ms, 4},
  };
  for (const auto& [advance, posts] : steps) {
    clock_->advance(advance);
    ASSERT_TRUE(typing(channel_a_));
    EXPECT_EQ(typing_posts(channel_a_), posts) << "after " << advance.count() << " ms";
  }
  // Another channel has its own entry.
  ASSERT_TRUE(typing(channel_b_));
  ASSERT_TRUE(typing(channel_b_));
  EXPECT_EQ(typing_posts(channel_b_), 1u);
  EXPECT_EQ(logged("POST", "/v1/channels/").size(), 5u);
  for (auto& r : logged("POST", "/v1/channels/")) {
    EXPECT_EQ(r.body, "");
    EXPECT_FALSE(r.headers.contains("content-type"));
  }
}

// Three concurrent calls, two of them for channel a. All three succeed, but channel a gets only
// one POST, so concurrent calls share the throttle entry.
TEST_F(TypingAwayTest, TwoChannelsAtOnceSendTwo) {
  sign_in_as("ann");
  server_.clear_logs();
  auto a = rt_.spawn(client()->send_typing(Snowflake(channel_a_)));
  auto b = rt_.spawn(client()->send_typing(Snowflake(channel_b_)));
  auto a2 = rt_.spawn(client()->send_typing(Snowflake(channel_a_)));
  for (auto* t : {&a, &b, &a2}) {
    auto r = t->blocking_join();
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r);
  }
  EXPECT_EQ(typing_posts(channel_a_), 1u);
  EXPECT_EQ(typing_posts(channel_b_), 1u);
}

// The failed signal returns the server's 50300 error, yet it still starts the interval. After 2 s
// nothing is sent, and after 8 s in all the next POST goes out.
TEST_F(TypingAwayTest, AFailedSignalReturnsItsErrorAndStillThrottles) {
  sign_in_as("ann");
  server_.clear_logs();
  server_.inject_fault("POST /v1/channels/*/typing", Fault::error(503, 50300, "busy"), 1);
  auto failed = typing(channel_a_);
  ASSERT_FALSE(failed);
  ASSERT_TRUE(failed.error().api_error());
  EXPECT_EQ(failed.error().api_error()->code(), 50300u);
  clock_->advance(2s);
  EXPECT_TRUE(typing(channel_a_));
  EXPECT_EQ(typing_posts(channel_a_), 1u);
  clock_->advance(6s);
  EXPECT_TRUE(typing(channel_a_));
  EXPECT_EQ(typing_posts(channel_a_), 2u);
}

// While signed out, typing fails with `NotSignedIn`. A new session starts without the old throttle
// entry: the second POST goes out with no clock advance.
TEST_F(TypingAwayTest, ANewSessionSignalsAtOnce) {
  auto signed_out = typing(channel_a_);
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().kind(), model::ClientError::Kind::NotSignedIn);
  sign_in_as("ann");
  server_.clear_logs();
  ASSERT_TRUE(typing(channel_a_));
  sign_out();
  sign_in_as("ann");
  ASSERT_TRUE(typing(channel_a_));
  EXPECT_EQ(typing_posts(channel_a_), 2u);
}

// The user joins the voice channel over REST first. Setting the value away already has sends
// nothing. Changing it while no stream is watched updates the flag but starts no voice update.
TEST_F(TypingAwayTest, AwaySendsOnlyAChangeWhileWatching) {
  sign_in_as("ann");
  Rest rest = client()->rest()->first;
  auto joined = run(rest.request(http::Method::Post, "/v1/channels/" + std::to_string(voice_channel_) + "/voice/join",
                                 std::optional<std::string>("{}")));
  ASSERT_TRUE(joined) << joined.error().to_string();
  const std::string patch_path = "/v1/guilds/" + std::to_string(guild_) + "/voice-states/@me";
  server_.clear_logs();

  // The same value, and a change while nothing is watched: nothing goes out.
  client()->set_away(false);
  client()->set_away(true);
  EXPECT_TRUE(client()->away());
  EXPECT_EQ(voice_->started.load(), 0);

  // A change while a stream is watched: one update carrying the flag, after the call returned.
  voice_->watch({Snowflake(bob_.id)});
  // The PATCH is held 300 ms. `set_away` returns after starting the update (started 1, finished
  // 0), and a repeated same value starts no second one. The single PATCH carries the watched list
  // and the new flag.
  server_.inject_fault("PATCH " + patch_path, Fault::delayed(300ms), 1);
  client()->set_away(false);
  EXPECT_EQ(voice_->started.load(), 1);
  EXPECT_EQ(voice_->finished.load(), 0);
  client()->set_away(false);
  ASSERT_TRUE(eventually([&] { return voice_->finished.load() == 1; }));
  auto patches = logged("PATCH", patch_path);
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].body, R"({"watching":[")" + std::to_string(bob_.id) + R"("],"away":false})");
  EXPECT_EQ(patches[0].status, 200u);
  EXPECT_FALSE(client()->away());
  EXPECT_EQ(voice_->started.load(), 1);
}

}  // namespace
}  // namespace zun::client_core::testing
