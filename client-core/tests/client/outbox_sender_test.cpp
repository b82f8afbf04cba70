// The outbox and its sender against the fake chat service.

#include <algorithm>

#include "client_support.h"
#include "base/json/json.h"

namespace zun::client_core::testing {
namespace {

// Collects pointers into the given vector's ack payloads. They stay valid only while that vector
// lives and is not resized.
std::vector<const model::MessageAckPayload*> acks(const std::vector<ClientEvent>& events) {
  std::vector<const model::MessageAckPayload*> out;
  for (auto& e : events) {
    if (auto* a = std::get_if<model::MessageAckPayload>(&e.value)) out.push_back(a);
  }
  return out;
}

// Same as acks, for failure payloads.
std::vector<const model::MessageFailedPayload*> failures(const std::vector<ClientEvent>& events) {
  std::vector<const model::MessageFailedPayload*> out;
  for (auto& e : events) {
    if (auto* f = std::get_if<model::MessageFailedPayload>(&e.value)) out.push_back(f);
  }
  return out;
}

class OutboxSenderTest : public ClientTest {
 protected:
  // Draining for 100 ms discards sign-in's connection events, so each test sees only its own
  // events.
  void SetUp() override {
    sign_in();
    drain_events(100ms);
  }

  // Finds the nonce in a raw JSON body. The offset 9 skips the opening text including its quote,
  // then 26 characters are read; a body without a nonce gives an empty string.
  std::string body_nonce(const fixtures::LoggedRequest& r) {
    auto at = r.body.find("\"nonce\":\"");
    if (at == std::string::npos) return {};
    return r.body.substr(at + 9, 26);
  }
};

TEST_F(OutboxSenderTest, ServerErrorsAreRetriedUnderOneNonceUntilAccepted) {
  // The count 2 makes the first two posts answer 503 and lets the third through, which gives the
  // three posts checked below.
  server_.inject_fault("POST /v1/channels/*/messages", Fault::error(503, 50300, "unavailable"), 2);
  auto nonce = client()->send_message(channel_a_, "hello", {});
  ASSERT_TRUE(nonce);
  auto events = events_until(ClientEventKind::MessageAck);
  auto got = acks(events);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->nonce, *nonce);
  EXPECT_EQ(got[0]->message.content, "hello");
  EXPECT_EQ(got[0]->message.nonce, *nonce);
  // No second ack follows the first within 200 ms.
  EXPECT_TRUE(acks(drain_events(200ms)).empty());

  auto posts = requests("POST", messages_path_of(channel_a_));
  ASSERT_EQ(posts.size(), 3u);
  // Every retry reuses the first nonce, so the server can tell them apart from new messages.
  for (auto& p : posts) EXPECT_EQ(body_nonce(p), *nonce);
  EXPECT_EQ(posts[0].status, 503u);
  EXPECT_EQ(posts[2].status, 200u);
  // The accepted body holds exactly content then nonce, with no attachment key for an empty list.
  EXPECT_EQ(posts[2].body, R"({"content":"hello","nonce":")" + *nonce + R"("})");
  EXPECT_TRUE(client()->outbox_copy().queue().empty());
}

TEST_F(OutboxSenderTest, FinalErrorsFailAtOnceAndCanBeRetriedOrDiscarded) {
  // 404 and 403 each fail on their first answer with no retry: one post per status, two in all.
  // The codes are status * 100, so 40400 and 40300.
  for (auto status : {404u, 403u}) {
    server_.inject_fault("POST /v1/channels/*/messages", Fault::error(status, status * 100, "refused"), 1);
    auto nonce = client()->send_message(channel_a_, "nope", {});
    ASSERT_TRUE(nonce);
    auto events = events_until(ClientEventKind::MessageFailed);
    auto failed = failures(events);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]->nonce, *nonce);
    ASSERT_TRUE(failed[0]->error.api_error());
    EXPECT_EQ(failed[0]->error.api_error()->code(), status * 100);
  }
  EXPECT_EQ(requests("POST", messages_path_of(channel_a_)).size(), 2u);
  auto outbox = client()->outbox_copy();
  // Both failures stay in the failed list in the order they failed, so [0] is the 404 one.
  ASSERT_EQ(outbox.failed().size(), 2u);
  const auto first = outbox.failed()[0].nonce;
  const auto second = outbox.failed()[1].nonce;

  // Retried from the failed list it goes out again and is acknowledged.
  ASSERT_TRUE(client()->retry_message(first));
  auto retried = events_until(ClientEventKind::MessageAck);
  auto got = acks(retried);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->nonce, first);
  // Discarding succeeds once. A second discard of the same nonce, and a retry of an unknown one,
  // both answer 40400.
  ASSERT_TRUE(client()->discard_message(second));
  EXPECT_EQ(client()->discard_message(second).error().api_error()->code(), 40400u);
  EXPECT_EQ(client()->retry_message("unknown").error().api_error()->code(), 40400u);
}

TEST_F(OutboxSenderTest, RateLimitWaitsAtLeastTheServersDelay) {
  // Only the first post is rate limited, with an 800 ms delay. The retry succeeds, giving the two
  // posts checked below.
  server_.inject_fault("POST /v1/channels/*/messages", Fault::rate_limited(800), 1);
  const auto start = std::chrono::steady_clock::now();
  auto nonce = client()->send_message(channel_a_, "later", {});
  auto events = events_until(ClientEventKind::MessageAck, 10s);
  auto got = acks(events);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->nonce, *nonce);
  // Timed from before the send, so the whole delay must fit inside it.
  EXPECT_GE(waited, 800ms);
  EXPECT_EQ(requests("POST", messages_path_of(channel_a_)).size(), 2u);
}

TEST_F(OutboxSenderTest, OneChannelInOrderWhileAnotherIsNotHeldBack) {
  // a1 waits 1.5 s for its retry; a2 waits behind it, b1 does not.
  server_.inject_fault("POST " + messages_path_of(channel_a_), Fault::rate_limited(1500), 1);
  auto a1 = *client()->send_message(channel_a_, "a1", {});
  auto a2 = *client()->send_message(channel_a_, "a2", {});
  auto b1 = *client()->send_message(channel_b_, "b1", {});
  std::vector<std::string> acked;
  // One wait may return one or several acks, so events are gathered until all three nonces have
  // arrived.
  while (acked.size() < 3) {
    auto events = events_until(ClientEventKind::MessageAck);
    for (auto* a : acks(events)) acked.push_back(a->nonce);
  }
  // b1 was not held back by the waiting a1; a2 followed a1.
  EXPECT_EQ(acked, (std::vector<std::string>{b1, a1, a2}));
  std::vector<std::string> order;
  for (auto& r : server_.request_log()) {
    if (r.method == "POST" && r.path.ends_with("/messages")) order.push_back(body_nonce(r));
  }
  ASSERT_EQ(order.size(), 4u);
  // On the wire: a1 is limited, b1 goes while a1 waits, a1 is retried, then a2 follows, which
  // makes four posts.
  EXPECT_EQ(order, (std::vector<std::string>{a1, b1, a1, a2}));
}

TEST_F(OutboxSenderTest, EchoBeforeTheAnswerAcknowledgesOnce) {
  // The first post's answer is held for 500 ms, so the echo below arrives before the answer.
  server_.inject_fault("POST /v1/channels/*/messages", Fault::delayed(500ms), 1);
  auto nonce = *client()->send_message(channel_a_, "echo", {});
  // The echo is only meaningful while the post is outstanding, so the test waits for the in-flight
  // flag.
  ASSERT_TRUE(eventually([&] {
    auto q = client()->outbox_copy().queue();
    return !q.empty() && q.front().in_flight;
  }));
  model::Message echo;
  // The echo carries the pending message's nonce, which is how it is matched to the queue entry.
  echo.id = model::Snowflake(1);
  echo.channel_id = model::Snowflake(channel_a_);
  echo.author_id = model::Snowflake(user_.id);
  echo.content = "echo";
  echo.nonce = nonce;
  model::Event created = model::MessageCreateEvent{echo};
  client()->handle_event(generation(), created);
  client()->handle_event(generation(), created);  // a second echo raises nothing

  // 1200 ms outlasts the delayed answer, so an ack raised by the answer as well would show up
  // here.
  auto events = drain_events(1200ms);
  auto got = acks(events);
  ASSERT_EQ(got.size(), 1u);
  // The single ack carries the echoed message, and the post was never repeated.
  EXPECT_EQ(got[0]->message, echo);
  EXPECT_TRUE(failures(events).empty());
  EXPECT_EQ(requests("POST", messages_path_of(channel_a_)).size(), 1u);
}

TEST_F(OutboxSenderTest, AnIdleSenderMakesNoRequestAndNoWakeUp) {
  // Waits for a first pass, lets it settle for 50 ms, then expects one idle second to add no pass
  // and no request.
  ASSERT_TRUE(eventually([&] { return client()->sender_passes() >= 1; }));
  std::this_thread::sleep_for(50ms);
  const auto passes = client()->sender_passes();
  const auto logged = server_.request_log().size();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(client()->sender_passes(), passes);
  EXPECT_EQ(server_.request_log().size(), logged);
}

TEST_F(OutboxSenderTest, ReconnectMakesWaitingEntriesDueAtOnce) {
  // A rate limit of a minute; the gateway's reconnect must not wait for it.
  server_.inject_fault("POST /v1/channels/*/messages", Fault::rate_limited(60'000), 1);
  auto nonce = *client()->send_message(channel_a_, "soon", {});
  // Waits until the first post has been answered with the limit and the entry is waiting, not in
  // flight.
  ASSERT_TRUE(eventually([&] {
    return requests("POST", messages_path_of(channel_a_)).size() == 1 &&
           !client()->outbox_copy().queue().front().in_flight;
  }));
  // Called with the live generation; the ack below arrives long before the minute-long delay ends.
  client()->on_gateway_connected(generation(), true);
  auto events = events_until(ClientEventKind::MessageAck);
  auto got = acks(events);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->nonce, nonce);
}

TEST_F(OutboxSenderTest, LocalChecksComeFirst) {
  // Ten attachments are accepted. Eleven are refused with "too many attachments", although the
  // content is empty as well.
  std::vector<std::uint64_t> ten(10, 1), eleven(11, 1);
  EXPECT_TRUE(client()->send_message(channel_a_, "x", ten));
  auto refused = client()->send_message(channel_a_, "", eleven);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_page_json().find("too many attachments") != std::string::npos, true);
  // Whitespace-only content with no attachments is refused locally.
  EXPECT_FALSE(client()->send_message(channel_a_, "   ", {}));
}

}  // namespace
}  // namespace zun::client_core::testing
