// The outbox as a value: eligibility, retries, the failed list, the drain; the send body;
// which failures are retried.

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "client_core/outbox.h"

namespace zun::client_core {
namespace {

using namespace std::chrono_literals;
using Clock = Outbox::Clock;

// A minimal queued message with content "x", due at `at`, which defaults to the clock's epoch, so
// it is due at once.
OutboxEntry entry(std::string nonce, std::uint64_t channel, Clock::time_point at = Clock::time_point{}) {
  OutboxEntry e;
  e.nonce = std::move(nonce);
  e.content = "x";
  e.channel_id = channel;
  e.next_attempt = at;
  return e;
}

std::vector<std::string> nonces(const std::vector<OutboxEntry>& entries) {
  std::vector<std::string> out;
  for (auto& e : entries) out.push_back(e.nonce);
  return out;
}

class OutboxTest : public ::testing::Test {
 protected:
  // The 1 s base and 30 s cap give a first retry between 500 ms and 1 s. Entries are enqueued
  // under generation 1, matching `set_generation`.
  OutboxTest() : box(1s, 30s) { box.set_generation(1); }
  void add(std::string nonce, std::uint64_t channel, Clock::time_point at = Clock::time_point{}) {
    ASSERT_TRUE(box.enqueue(entry(std::move(nonce), channel, at), 1));
  }
  Outbox box;
  const Clock::time_point t0 = Clock::time_point{} + 100s;
};

// Only the oldest entry of each channel is taken. a2 waits behind a1 even while a1 waits for a
// retry. `next_wake` is empty while everything eligible is in flight. Removing a1 frees a2.
TEST_F(OutboxTest, OneEntryPerChannelAtATime) {
  add("a1", 1);
  add("a2", 1);
  add("b1", 2);
  EXPECT_EQ(nonces(box.take_due(t0)), (std::vector<std::string>{"a1", "b1"}));
  EXPECT_TRUE(box.take_due(t0).empty());
  EXPECT_FALSE(box.next_wake());  // everything eligible is in flight
  // a1 waits for a retry: a2 still waits behind it.
  box.schedule_retry("a1", t0, std::nullopt);
  EXPECT_TRUE(box.take_due(t0).empty());
  auto wake = box.next_wake();
  ASSERT_TRUE(wake);
  EXPECT_GE(*wake - t0, 500ms);
  EXPECT_LT(*wake - t0, 1s);
  EXPECT_TRUE(box.remove("a1"));
  EXPECT_EQ(nonces(box.take_due(t0)), (std::vector<std::string>{"a2"}));
}

// A server retry-after of 5 s outweighs the 1 s backoff, so the wake is at least 5 s away. The
// attempt count rises to 1 and the entry is no longer in flight.
TEST_F(OutboxTest, RetryAfterIsTheLeastDelay) {
  add("a", 1);
  box.take_due(t0);
  box.schedule_retry("a", t0, 5s);
  EXPECT_GE(*box.next_wake() - t0, 5s);
  EXPECT_EQ(box.queue().front().attempt, 1u);
  EXPECT_FALSE(box.queue().front().in_flight);
}

// 101 give-ups overflow the failed list at `kMaxFailed`, dropping the oldest, n0. A retried entry
// returns to the back of the queue with its attempt count reset to 0.
TEST_F(OutboxTest, TheHundredAndFirstFailureDropsTheOldest) {
  for (int i = 0; i <= 100; ++i) {
    add("n" + std::to_string(i), 1);
    box.take_due(t0);
    ASSERT_TRUE(box.give_up("n" + std::to_string(i)));
  }
  EXPECT_EQ(box.failed().size(), kMaxFailed);
  EXPECT_EQ(box.failed().front().nonce, "n1");
  EXPECT_FALSE(box.retry_failed("n0", t0));
  EXPECT_TRUE(box.retry_failed("n1", t0));
  EXPECT_EQ(box.queue().back().nonce, "n1");
  EXPECT_EQ(box.queue().back().attempt, 0u);
}

// w is queued in flight, not failed, so retry and discard refuse it. Retried f goes behind "later"
// in channel 2, so after w is removed only "later" is due.
TEST_F(OutboxTest, RetryAndDiscardOnlyTouchTheFailedList) {
  add("w", 1);
  add("f", 2);
  box.take_due(t0);
  box.give_up("f");
  add("later", 2);
  EXPECT_FALSE(box.retry_failed("w", t0));
  EXPECT_FALSE(box.discard_failed("w"));
  // A retried message goes behind newer ones of its channel.
  EXPECT_TRUE(box.retry_failed("f", t0));
  EXPECT_EQ(box.queue().back().nonce, "f");
  EXPECT_TRUE(box.remove("w"));
  EXPECT_EQ(nonces(box.take_due(t0)), (std::vector<std::string>{"later"}));
}

// `make_all_due` pulls a's future time to t0 and leaves in-flight b alone. `release` returns b to
// waiting, so both come due.
TEST_F(OutboxTest, ReleasedCopiesWaitAgainAndMakeAllDueSkipsInFlight) {
  add("a", 1, t0 + 10s);
  add("b", 2);
  box.take_due(t0);  // b in flight
  box.make_all_due(t0);
  EXPECT_EQ(box.queue()[0].next_attempt, t0);
  EXPECT_TRUE(box.queue()[1].in_flight);
  box.release("b");
  EXPECT_EQ(nonces(box.take_due(t0)), (std::vector<std::string>{"a", "b"}));
}

// `drain` returns the queued entries, not the failed c, and empties the failed list. Afterwards,
// enqueueing under another generation is refused, and so is generation 0 even when it is the one
// set.
TEST_F(OutboxTest, DrainEmptiesBothListsAndRefusesOtherSessions) {
  add("a", 1);
  add("b", 1);
  add("c", 2);
  box.take_due(t0);
  box.give_up("c");
  EXPECT_EQ(nonces(box.drain()), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(box.failed().empty());
  EXPECT_FALSE(box.enqueue(entry("z", 1), 2));
  box.set_generation(0);
  EXPECT_FALSE(box.enqueue(entry("z", 1), 0));
}

// An empty `attachmentIds` list is omitted. Ids are written as strings, and an absent nonce is
// written as null.
TEST(SendMessageBody, KeysAndOmissions) {
  SendMessageBody plain{"hi", "x", {}};
  EXPECT_EQ(json::try_to_string(plain).value_or(""), R"({"content":"hi","nonce":"x"})");
  SendMessageBody with{"hi", "x", {model::Snowflake(12), model::Snowflake(34)}};
  EXPECT_EQ(json::try_to_string(with).value_or(""), R"({"content":"hi","nonce":"x","attachmentIds":["12","34"]})");
  SendMessageBody none{"", std::nullopt, {}};
  EXPECT_EQ(json::try_to_string(none).value_or(""), R"({"content":"","nonce":null})");
}

TEST(Retryable, ByErrorKind) {
  using model::ApiError;
  using model::ClientError;
  struct Case {
    ClientError error;
    bool retry;
  };
  // Transport errors, timeouts, rate limits, internal errors and unknown codes 50300 and 40800 are
  // retried. Unknown code 42900, NotFound, Forbidden, Unauthorized, protocol errors and
  // `NotSignedIn` are not.
  const Case cases[] = {
      {ClientError::network("reset"), true},
      {ClientError::timeout(), true},
      {ClientError::api(ApiError::RateLimited{5000}), true},
      {ClientError::api(ApiError::Internal{}), true},
      {ClientError::api(ApiError::Unknown{50300, "x"}), true},
      {ClientError::api(ApiError::Unknown{40800, "x"}), true},
      {ClientError::api(ApiError::Unknown{42900, "x"}), false},
      {ClientError::api(ApiError::NotFound{}), false},
      {ClientError::api(ApiError::Forbidden{}), false},
      {ClientError::api(ApiError::Unauthorized{}), false},
      {ClientError::protocol("bad"), false},
      {ClientError::not_signed_in(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_retryable(c.error), c.retry) << c.error.diagnostic();
}

}  // namespace
}  // namespace zun::client_core
