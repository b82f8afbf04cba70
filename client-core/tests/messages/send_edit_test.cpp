// Sending and editing share the content rule; edit and delete answers; the outbox by nonce.

#include "messages_support.h"
#include "model/command_request_builder.h"
#include "model/nonce.h"

namespace zun::client_core::testing {
namespace {

using model::Snowflake;

// Concatenates `piece` n times, so n = 0 gives an empty string; the content rows use it to build
// text of an exact length.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Builds the whole page error expected for a refused field. The tests compare strings, so the key
// order and spacing here must match what `to_page_json` produces for a validation failure with a
// single field error.
std::string validation_json(std::string_view field, std::string_view message) {
  return std::string(R"({"code":40000,"message":"invalid request","errors":[{"field":")") + std::string(field) +
         R"(","message":")" + std::string(message) + R"("}]})";
}

// One content row, checked against sending and, where `edit_too` is set, editing. `attachments` is
// a count: the test turns it into that many attachment ids, all equal to 1.
struct ContentCase {
  std::string name;
  std::string content;
  std::size_t attachments;
  bool edit_too;      // the row applies to editing (no attachments there)
  std::string field;  // empty: accepted
  std::string message;
};

std::vector<ContentCase> content_cases() {
  // 2000 three-byte and 2000 four-byte characters: 4000 characters in 14000 bytes.
  const std::string wide = repeat("\xE2\x82\xAC", 2000) + repeat("\xF0\x9F\x98\x80", 2000);
  // The rows show the rule. The limit counts characters, not bytes: 4000 wide characters pass in
  // 14000 bytes, and one more fails. Text made only of spaces or line breaks is blank. Tab, LF and
  // CR are allowed inside text, but other control characters, including the C1 one, are refused.
  // Attachments let blank text through. Eleven attachments are refused under `attachmentIds` even
  // when the text is empty or fine, so that is the only error a row expects.
  return {
      {"empty", "", 0, true, "content", "must be 1 to 4000 characters"},
      {"spaces", "   ", 0, true, "content", "must not be blank"},
      {"line breaks only", "\n\r\n", 0, true, "content", "must not be blank"},
      {"4000 wide characters", wide, 0, true, "", ""},
      {"4001 wide characters", wide + "\xE2\x82\xAC", 0, true, "content", "must be 1 to 4000 characters"},
      {"tab, LF, CR", "a\tb\nc\rd", 0, true, "", ""},
      {"U+0007", "a\x07z", 0, true, "content", "control characters"},
      {"U+0085", "a\xC2\x85z", 0, true, "content", "control characters"},
      {"spaces with 10 attachments", "   ", 10, false, "", ""},
      {"11 attachments", "", 11, false, "attachmentIds", "too many attachments"},
      {"11 attachments, fine text", "hi", 11, false, "attachmentIds", "too many attachments"},
  };
}

class SendEditTest : public MessagesTest {};

TEST_F(SendEditTest, SendAndEditShareTheContentRule) {
  sign_in_as("ann");
  // The signed-in user's own message, which every edit row targets. Draining the events lets its
  // arrival settle before the rows run.
  const auto own = server_.add_message(channel_a_, user_.id, "original");
  drain_events(50ms);
  for (const auto& c : content_cases()) {
    SCOPED_TRACE(c.name);
    // Each row starts with an empty request log, so the `logged()` checks below see only this
    // row's requests.
    server_.clear_logs();
    std::vector<std::uint64_t> ids(c.attachments, 1);
    auto sent = client()->send_message(channel_a_, c.content, ids);
    // An accepted send returns its nonce at once, and delivery is asynchronous. Waiting for the
    // outbox to empty keeps this row's POST from spilling into the next row's log.
    if (c.field.empty()) {
      ASSERT_TRUE(sent) << sent.error().to_string();
      // Delivered (or refused for its made-up attachments) before the next row.
      ASSERT_TRUE(eventually([&] { return client()->outbox_copy().queue().empty(); }));
    } else {
      // A refused send fails on the spot and never enters the outbox.
      ASSERT_FALSE(sent);
      EXPECT_EQ(page_error(sent.error()), validation_json(c.field, c.message));
      EXPECT_TRUE(client()->outbox_copy().queue().empty());
    }
    // Editing takes no attachments, so only rows marked `edit_too` are tried as edits.
    if (c.edit_too) {
      auto edited = call(client()->edit_message(Snowflake(channel_a_), Snowflake(own), c.content));
      if (c.field.empty()) {
        ASSERT_TRUE(edited) << edited.error().to_string();
      } else {
        ASSERT_FALSE(edited);
        EXPECT_EQ(page_error(edited.error()), validation_json(c.field, c.message));
        // A refused edit sends nothing: the text is checked before any PATCH.
        EXPECT_TRUE(logged("PATCH", "/v1/channels/").empty());
      }
    }
    // Only rejected rows can be checked this way, because accepted rows did POST. After a short
    // wait, still no POST has reached the server.
    if (!c.field.empty()) {
      drain_events(50ms);
      EXPECT_TRUE(logged("POST", messages_path_of(channel_a_)).empty());
    }
  }
}

// The text is not trimmed. Outer spaces and tabs reach the server exactly, on both send and edit.
TEST_F(SendEditTest, TextGoesOutExactlyWithItsOuterSpaces) {
  sign_in_as("ann");
  const auto own = server_.add_message(channel_a_, user_.id, "original");
  server_.clear_logs();
  auto nonce = client()->send_message(channel_a_, "  padded\t ", {});
  ASSERT_TRUE(nonce);
  // The POST is read only after the acknowledgement, so it is surely in the log.
  events_until(ClientEventKind::MessageAck);
  auto posts = logged("POST", messages_path_of(channel_a_));
  ASSERT_EQ(posts.size(), 1u);
  // The body has `content` then `nonce`, where the nonce is the value `send_message` returned.
  // There is no `attachmentIds` key when the list is empty.
  EXPECT_EQ(posts[0].body, R"({"content":"  padded\t ","nonce":")" + *nonce + R"("})");

  auto edited = call(client()->edit_message(Snowflake(channel_a_), Snowflake(own), " both ends  "));
  ASSERT_TRUE(edited) << edited.error().to_string();
  auto patches = logged("PATCH", messages_path_of(channel_a_));
  ASSERT_EQ(patches.size(), 1u);
  // The PATCH goes to the channel's messages path plus the message id, carries only `content` and
  // is sent as JSON.
  EXPECT_EQ(patches[0].target, messages_path_of(channel_a_) + "/" + std::to_string(own));
  EXPECT_EQ(patches[0].body, R"({"content":" both ends  "})");
  EXPECT_EQ(patches[0].headers["content-type"], "application/json");
}

// The client is not signed in. An empty text is still refused as a validation error, while a valid
// text gets `NotSignedIn`, so the text is checked before the session. Message id 9 is never looked
// up. Delete has no text and stops at the session. No request reaches the server.
TEST_F(SendEditTest, EditChecksTheTextBeforeTheSession) {
  auto invalid = call(client()->edit_message(Snowflake(channel_a_), Snowflake(9), ""));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(page_error(invalid.error()), validation_json("content", "must be 1 to 4000 characters"));
  auto valid = call(client()->edit_message(Snowflake(channel_a_), Snowflake(9), "fine"));
  ASSERT_FALSE(valid);
  EXPECT_EQ(valid.error().kind(), model::ClientError::Kind::NotSignedIn);
  auto deleted = call(client()->delete_message(Snowflake(channel_a_), Snowflake(9)));
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().kind(), model::ClientError::Kind::NotSignedIn);
  EXPECT_TRUE(server_.request_log().empty());
}

TEST_F(SendEditTest, EditNeedsAMessageBackAndDeleteTakesAnyAnswer) {
  sign_in_as("ann");
  const auto own = server_.add_message(channel_a_, user_.id, "original");
  // A 200 answer with an empty body, for the next PATCH only. An edit needs the edited message
  // back, so this becomes a Protocol error whose page form carries code 10005.
  server_.inject_fault("PATCH /v1/channels/*/messages/*", Fault::status_with(200, Fault::Body::Empty), 1);
  auto edited = call(client()->edit_message(Snowflake(channel_a_), Snowflake(own), "new text"));
  ASSERT_FALSE(edited);
  EXPECT_EQ(edited.error().kind(), model::ClientError::Kind::Protocol);
  EXPECT_NE(page_error(edited.error()).find("\"code\":10005"), std::string::npos);

  // The server's refusal arrives as its error.
  const auto others = server_.add_message(channel_a_, bob_.id, "bob's");
  // The server refuses an edit of another user's message, and the client passes that on as an API
  // error.
  auto refused = call(client()->edit_message(Snowflake(channel_a_), Snowflake(others), "mine now"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().api_error());

  // Delete ignores the body of a successful answer: non-JSON, empty or trailing-garbage bodies all
  // succeed. A fresh message is made on each pass because each delete removes one.
  for (auto body : {Fault::Body::NotJson, Fault::Body::Empty, Fault::Body::TrailingGarbage}) {
    const auto doomed = server_.add_message(channel_a_, user_.id, "doomed");
    server_.inject_fault("DELETE /v1/channels/*/messages/*", Fault::status_with(200, body), 1);
    auto deleted = call(client()->delete_message(Snowflake(channel_a_), Snowflake(doomed)));
    EXPECT_TRUE(deleted) << deleted.error().to_string();
  }
  server_.clear_logs();
  // A normal delete sends no body and no content-type header.
  auto deleted = call(client()->delete_message(Snowflake(channel_a_), Snowflake(own)));
  EXPECT_TRUE(deleted);
  auto deletes = logged("DELETE", messages_path_of(channel_a_));
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].body, "");
  EXPECT_FALSE(deletes[0].headers.contains("content-type"));
  // Deleting the same message again fails with code 40400 in the page error.
  auto gone = call(client()->delete_message(Snowflake(channel_a_), Snowflake(own)));
  ASSERT_FALSE(gone);
  EXPECT_NE(page_error(gone.error()).find("\"code\":40400"), std::string::npos);
}

// Each nonce has 26 characters from the 32-symbol alphabet without I, L, O and U. At 5 bits a
// character that is 130 bits, and a first character of 0 to 7 keeps the top two bits zero. Nonces
// are made in pairs until both share their first 10 characters, meaning one millisecond, while
// still differing. The test fails after 1000 tries without such a pair.
TEST_F(SendEditTest, NoncesOfOneMillisecondShareTheirTimeAndDiffer) {
  // Made back to back until two fall into one millisecond.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const auto a = model::make_nonce();
    const auto b = model::make_nonce();
    ASSERT_EQ(a.size(), 26u);
    ASSERT_EQ(b.size(), 26u);
    EXPECT_NE(a, b);
    for (const auto& n : {a, b}) {
      EXPECT_TRUE(n[0] >= '0' && n[0] <= '7') << n;
      EXPECT_EQ(n.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos) << n;
    }
    // 10 characters carry the 48 time bits (after two zero bits).
    if (a.substr(0, 10) == b.substr(0, 10)) return;
  }
  FAIL() << "no two nonces in one millisecond";
}

// Retry and discard act only on the failed list. While the POST is held 600 ms, the entry is in
// flight, and both calls answer 40400 not found. They run twice to show that nothing changed: the
// queue still holds the one entry at attempt 0.
TEST_F(SendEditTest, RetryAndDiscardOnlyTouchFailedEntries) {
  sign_in_as("ann");
  // Held at the server: the entry stays pending (in flight) meanwhile.
  server_.inject_fault("POST /v1/channels/*/messages", Fault::delayed(600ms), 1);
  auto pending = client()->send_message(channel_a_, "slow", {});
  ASSERT_TRUE(pending);
  for (int i = 0; i < 2; ++i) {
    auto retried = client()->retry_message(*pending);
    ASSERT_FALSE(retried);
    EXPECT_EQ(page_error(retried.error()), R"({"code":40400,"message":"not found"})");
    auto discarded = client()->discard_message(*pending);
    ASSERT_FALSE(discarded);
    EXPECT_EQ(page_error(discarded.error()), R"({"code":40400,"message":"not found"})");
  }
  auto queue = client()->outbox_copy().queue();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].nonce, *pending);
  EXPECT_EQ(queue[0].attempt, 0u);
  events_until(ClientEventKind::MessageAck);

  // A refused message fails; from the failed list it is retried or discarded once.
  server_.inject_fault("POST /v1/channels/*/messages", Fault::error(403, 40300, "no"), 2);
  auto first = client()->send_message(channel_a_, "one", {});
  events_until(ClientEventKind::MessageFailed);
  auto second = client()->send_message(channel_a_, "two", {});
  events_until(ClientEventKind::MessageFailed);
  ASSERT_EQ(client()->outbox_copy().failed().size(), 2u);
  EXPECT_TRUE(client()->retry_message(*first));
  events_until(ClientEventKind::MessageAck);
  // A discard works once; the second finds nothing.
  EXPECT_TRUE(client()->discard_message(*second));
  EXPECT_FALSE(client()->discard_message(*second));
  EXPECT_TRUE(client()->outbox_copy().failed().empty());

  // Signed out, discard still looks (and finds nothing: a sign-out empties the outbox);
  // retry stops at the session.
  sign_out();
  // After sign-out, discard still searches and returns an API not-found error, while retry stops
  // at `NotSignedIn`.
  auto discarded = client()->discard_message(*second);
  ASSERT_FALSE(discarded);
  EXPECT_EQ(discarded.error().kind(), model::ClientError::Kind::Api);
  auto retried = client()->retry_message(*first);
  ASSERT_FALSE(retried);
  EXPECT_EQ(retried.error().kind(), model::ClientError::Kind::NotSignedIn);
}

// The builder's rows describe the same requests that the client's operations send.
TEST_F(SendEditTest, TheCoreSendsWhatTheBuilderDescribes) {
  sign_in_as("ann");
  const auto own = server_.add_message(channel_a_, user_.id, "original");
  // The JSON arguments carry snowflakes as decimal strings.
  const std::string ch = std::to_string(channel_a_), msg = std::to_string(own);
  struct Case {
    std::string command;
    std::string args;
    std::function<RestResult<void>()> act;
  };
  // The edit runs before the delete, which removes the message. The edit text keeps its outer
  // spaces, so the builder must not trim either.
  const Case cases[] = {
      {"edit_message", R"({"channelId":")" + ch + R"(","messageId":")" + msg + R"(","content":" x "})",
       [&] { return call(client()->edit_message(Snowflake(channel_a_), Snowflake(own), " x ")); }},
      {"send_typing", R"({"channelId":")" + ch + R"("})",
       [&] { return call(client()->send_typing(Snowflake(channel_a_))); }},
      {"delete_message", R"({"channelId":")" + ch + R"(","messageId":")" + msg + R"("})",
       [&] { return call(client()->delete_message(Snowflake(channel_a_), Snowflake(own))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    server_.clear_logs();
    // For each command, the request the builder describes is compared with the single request the
    // client sent. A missing body counts as an empty body, and a content-type header is present
    // exactly when the builder has a body.
    auto args = json::parse(c.args);
    ASSERT_TRUE(args);
    auto built = model::CommandRequestBuilder::build(c.command, *args);
    ASSERT_TRUE(built);
    ASSERT_TRUE(c.act());
    auto log = server_.request_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, model::http_method_name(built->method));
    EXPECT_EQ(log[0].target, built->path);
    EXPECT_EQ(log[0].body, built->body.value_or(""));
    EXPECT_EQ(log[0].headers.contains("content-type"), built->body.has_value());
  }
}

// Before any sign-in, `me` is null and `guilds` is empty. The JSON starts with those keys, in that
// order, followed by `connection`.
TEST_F(SendEditTest, SnapshotWhileSignedOutHasNoUser) {
  const auto snap = client()->snapshot();
  EXPECT_FALSE(snap.me);
  EXPECT_TRUE(snap.guilds.empty());
  const auto text = json::to_string(snap);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with(R"({"me":null,"guilds":[],"connection":)")) << *text;
}

}  // namespace
}  // namespace zun::client_core::testing
