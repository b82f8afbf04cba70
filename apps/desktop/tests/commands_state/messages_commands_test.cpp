// The message commands through the dispatcher: arguments, answers and error objects as
// the page receives them, over a client core signed in to the fake chat service.

#include <future>

#include "desktop/command_groups.h"
#include "messages_support.h"
#include "state/state.h"

namespace zun::client_core::testing {
namespace {

using desktop::CommandCall;
using desktop::CommandHandlers;
using desktop::CommandReply;
using desktop::Registry;

// Drives the message and state commands through the desktop dispatcher over a client core that the
// MessagesTest fixture connects to the fake chat service, and checks the exact JSON the page
// receives. invoke builds a CommandCall whose reply fulfils a promise, then waits up to ten
// seconds for it. On a missing handler or a timeout it returns a failed Answer reading not found
// or no answer, so a case compares unequal instead of aborting the test. Answer compares ok and
// the JSON together, and its stream operator lets gtest print both on failure. channel_args writes
// the channel id as a decimal string and appends further members verbatim.
struct Answer {
  bool ok = false;
  std::string json;
  friend bool operator==(const Answer&, const Answer&) = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a) { return out << (a.ok ? "ok " : "failed ") << a.json; }

class StateCommandsTest : public MessagesTest {
 protected:
  // Registers every command group, not only the message commands, and gives the registry the
  // fixture's client.
  StateCommandsTest() {
    desktop::add_command_groups(handlers_);
    registry_.manage(std::make_shared<Client>(*client_));
  }

  // One call as the bridge makes it; the answer once it comes.
  Answer invoke(std::string name, std::string args = "{}") {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = promise->get_future();
    CommandReply reply([promise](bool ok, std::string json) { promise->set_value(Answer{ok, std::move(json)}); });
    CommandCall call{std::move(name), std::move(args), std::move(reply)};
    if (!desktop::invoke_handler(handlers_, registry_, rt_, call)) return {false, "not found"};
    if (answered.wait_for(10s) != std::future_status::ready) return {false, "no answer"};
    return answered.get();
  }

  // more must begin with a comma: channel 5 with ,"content":"hi" gives
  // {"channelId":"5","content":"hi"}.
  std::string channel_args(fixtures::Id channel, std::string more = "") {
    return R"({"channelId":")" + std::to_string(channel) + "\"" + more + "}";
  }

  CommandHandlers handlers_;
  Registry registry_;
};

TEST_F(StateCommandsTest, TheNineCommandsAreTheGroupsAndReadTheirArgumentsInOrder) {
  const std::vector<std::string_view> nine = {"get_snapshot",   "list_messages",   "send_message",
                                              "retry_message",  "discard_message", "edit_message",
                                              "delete_message", "send_typing",     "set_away"};
  auto registered = handlers_.registered();
  // Only presence is checked, so other commands may be registered as well.
  for (auto name : nine) EXPECT_NE(std::find(registered.begin(), registered.end(), name), registered.end()) << name;

  // Builds the bare-string error that the dispatcher answers for unreadable arguments. The whole
  // message is JSON-quoted, so quotes inside it appear escaped.
  auto invalid = [](std::string key, std::string command, std::string why) {
    return Answer{false, "\"invalid args `" + key + "` for command `" + command + "`: " + why + "\""};
  };
  struct Case {
    std::string command;
    std::string args;
    Answer expected;
  };
  // Ids must be decimal strings and limit must fit u32, so 4294967296 (2^32) and -1 both fail.
  // When several keys are bad, the first in reading order is named, so before is reported rather
  // than limit. An array given in place of an object reads as a missing key.
  const Case cases[] = {
      {"list_messages", R"({"channelId":5})",
       invalid("channelId", "list_messages",
               "invalid type: integer `5`, expected an unsigned 64-bit integer as a decimal string")},
      {"list_messages", R"({"channelId":"5","before":"x","limit":"y"})",
       invalid("before", "list_messages",
               "invalid value: string \\\"x\\\", expected an unsigned 64-bit integer as a decimal string")},
      {"list_messages", R"({"channelId":"5","limit":4294967296})",
       invalid("limit", "list_messages", "invalid value: integer `4294967296`, expected u32")},
      {"list_messages", R"({"channelId":"5","limit":-1})",
       invalid("limit", "list_messages", "invalid value: integer `-1`, expected u32")},
      {"send_message", R"({"channelId":"5"})",
       invalid("content", "send_message", "command send_message missing required key content")},
      {"send_message", R"({"channelId":"5","content":"x","attachmentIds":["a"]})",
       invalid("attachmentIds", "send_message",
               "invalid value: string \\\"a\\\", expected an unsigned 64-bit integer as a decimal string")},
      {"retry_message", "{}", invalid("nonce", "retry_message", "command retry_message missing required key nonce")},
      {"edit_message", R"({"channelId":"5","content":""})",
       invalid("messageId", "edit_message", "command edit_message missing required key messageId")},
      {"delete_message", R"({"channelId":"5","messageId":null})",
       invalid("messageId", "delete_message",
               "invalid type: null, expected an unsigned 64-bit integer as a decimal string")},
      {"send_typing", "[]", invalid("channelId", "send_typing", "command send_typing missing required key channelId")},
      {"set_away", R"({"away":"yes"})",
       invalid("away", "set_away", "invalid type: string \\\"yes\\\", expected a boolean")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    EXPECT_EQ(invoke(c.command, c.args), c.expected);
  }
  // Argument errors are raised before any request goes out.
  EXPECT_TRUE(server_.request_log().empty());
}

TEST_F(StateCommandsTest, SnapshotSignedOutAndIn) {
  auto out = invoke("get_snapshot");
  ASSERT_TRUE(out.ok);
  // Signed out, the snapshot has no user, no guilds and an offline connection.
  EXPECT_TRUE(out.json.starts_with(R"({"me":null,"guilds":[],"connection":{"state":"offline")")) << out.json;

  sign_in_as("ann");
  // A second guild with a lower id than the first is not possible with new ids, so the
  // store is handed both in descending order and must answer them ascending.
  const auto second = server_.add_guild(user_.id, "second");
  Rest rest = client()->rest()->first;
  std::vector<model::GuildSnapshot> guilds;
  // The newer guild is fetched first, so the store is handed the guilds in descending id order.
  for (auto id : {second, guild_}) {
    auto snapshot = run(rest.request_json<model::GuildSnapshot>(http::Method::Get, "/v1/guilds/" + std::to_string(id)));
    ASSERT_TRUE(snapshot);
    guilds.push_back(std::move(*snapshot));
  }
  auto me = client()->read_store([](const Store& s) { return *s.me(); });
  // Hands both snapshots to the store through apply_ready under the current generation.
  run(client()->apply_ready(generation(), me, model::StatusSetting::Online, {}, {}, std::move(guilds)));

  auto in = invoke("get_snapshot");
  ASSERT_TRUE(in.ok);
  auto parsed = json::parse_ordered(in.json);
  ASSERT_TRUE(parsed);
  const auto* object = parsed->as_object();
  ASSERT_TRUE(object);
  std::vector<std::string> keys;
  for (const auto& [key, value] : *object) keys.push_back(key);
  // Keys are read with an order-preserving parse, so this checks the page always gets the same
  // member order.
  EXPECT_EQ(keys, (std::vector<std::string>{"me", "guilds", "connection", "voice", "status", "dms", "relationships"}));
  EXPECT_NE(in.json.find(R"("username":"ann")"), std::string::npos);
  EXPECT_NE(in.json.find(R"("serverUrl":")" + server_.base_url() + "\""), std::string::npos);
  const auto first_at = in.json.find(R"("name":"home")");
  const auto second_at = in.json.find(R"("name":"second")");
  ASSERT_NE(first_at, std::string::npos);
  ASSERT_NE(second_at, std::string::npos);
  // home, the fixture's guild with the lower id, must come before second.
  EXPECT_LT(first_at, second_at);
}

TEST_F(StateCommandsTest, MessagesAnswerTheirResultsAndErrors) {
  // Signed out, the store commands answer code 10003, while discarding an unknown nonce answers
  // 40400 even before sign-in.
  EXPECT_EQ(invoke("list_messages", channel_args(channel_a_)),
            (Answer{false, R"({"code":10003,"message":"not signed in"})"}));
  EXPECT_EQ(invoke("send_message", channel_args(channel_a_, R"(,"content":"hi")")),
            (Answer{false, R"({"code":10003,"message":"not signed in"})"}));
  EXPECT_EQ(invoke("discard_message", R"({"nonce":"x"})"), (Answer{false, R"({"code":40400,"message":"not found"})"}));

  sign_in_as("ann");
  const auto own = server_.add_message(channel_a_, user_.id, "first");
  auto page = invoke("list_messages", channel_args(channel_a_, R"(,"before":null,"limit":null)"));
  ASSERT_TRUE(page.ok) << page.json;
  EXPECT_TRUE(page.json.starts_with(R"([{"id":")" + std::to_string(own) + "\"")) << page.json;

  auto sent = invoke("send_message", channel_args(channel_a_, R"(,"content":" hi ","attachmentIds":null)"));
  ASSERT_TRUE(sent.ok) << sent.json;
  // The answer is {"nonce":"..."} with a 26-character nonce, which starts at offset 10, right
  // after the ten characters of {"nonce":".
  ASSERT_EQ(sent.json.size(), std::string(R"({"nonce":""})").size() + 26) << sent.json;
  const std::string nonce = sent.json.substr(10, 26);
  // Once the server acknowledges the message it is no longer pending, so a retry with its nonce
  // answers not found.
  events_until(ClientEventKind::MessageAck);
  EXPECT_EQ(invoke("retry_message", R"({"nonce":")" + nonce + "\"}"),
            (Answer{false, R"({"code":40400,"message":"not found"})"}));

  // Validation failures answer code 40000 with a per-field errors list: here a control character
  // in content, and below eleven attachment ids.
  EXPECT_EQ(
      invoke("send_message", channel_args(channel_a_, R"(,"content":"\u0007")")),
      (Answer{
          false,
          R"({"code":40000,"message":"invalid request","errors":[{"field":"content","message":"control characters"}]})"}));
  const std::string eleven = R"(,"content":"","attachmentIds":["1","2","3","4","5","6","7","8","9","10","11"])";
  EXPECT_EQ(
      invoke("send_message", channel_args(channel_a_, eleven)),
      (Answer{
          false,
          R"({"code":40000,"message":"invalid request","errors":[{"field":"attachmentIds","message":"too many attachments"}]})"}));

  const std::string message_arg = R"(,"messageId":")" + std::to_string(own) + "\"";
  // Successful edit, typing and delete calls answer JSON null.
  EXPECT_EQ(invoke("edit_message", channel_args(channel_a_, message_arg + R"(,"content":"changed")")),
            (Answer{true, "null"}));
  EXPECT_EQ(invoke("send_typing", channel_args(channel_a_)), (Answer{true, "null"}));
  EXPECT_EQ(invoke("delete_message", channel_args(channel_a_, message_arg)), (Answer{true, "null"}));
  // Deleting the same message twice answers not found the second time.
  EXPECT_EQ(invoke("delete_message", channel_args(channel_a_, message_arg)),
            (Answer{false, R"({"code":40400,"message":"not found"})"}));
}

TEST_F(StateCommandsTest, SetAwayAnswersBeforeTheVoiceUpdateEnds) {
  sign_in_as("ann");
  Rest rest = client()->rest()->first;
  auto joined = run(rest.request(http::Method::Post, "/v1/channels/" + std::to_string(voice_channel_) + "/voice/join",
                                 std::optional<std::string>("{}")));
  ASSERT_TRUE(joined);
  voice_->watch({model::Snowflake(bob_.id)});
  // The voice-state PATCH is delayed by 500ms, so the voice update is still running when set_away
  // answers.
  server_.inject_fault("PATCH /v1/guilds/*/voice-states/@me", Fault::delayed(500ms), 1);
  EXPECT_EQ(invoke("set_away", R"({"away":true})"), (Answer{true, "null"}));
  EXPECT_EQ(voice_->started.load(), 1);
  EXPECT_EQ(voice_->finished.load(), 0);
  // A second identical set_away while the first is still running starts no new update: there is
  // one PATCH and one start in all.
  EXPECT_EQ(invoke("set_away", R"({"away":true})"), (Answer{true, "null"}));
  ASSERT_TRUE(eventually([&] { return voice_->finished.load() == 1; }));
  auto patches = logged("PATCH", "/v1/guilds/");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_NE(patches[0].body.find(R"("away":true)"), std::string::npos);
  EXPECT_EQ(voice_->started.load(), 1);
}

}  // namespace
}  // namespace zun::client_core::testing
