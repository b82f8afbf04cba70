// The three request bodies the gateway's neighbours send: voice join, own voice state, message.

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "client_core/outbox.h"
#include "client_core/rest.h"
#include "model/requests.h"

namespace zun::client_core {
namespace {

using model::Snowflake;

// Serializes with json::try_to_string and records a test failure when no text comes back; it then
// returns an empty string, so the caller's comparison also fails and shows the expected text
// instead of dereferencing an empty optional.
template <class T>
std::string written(const T& body) {
  auto text = json::try_to_string(body);
  EXPECT_TRUE(text.has_value());
  return text ? *text : std::string();
}

TEST(RequestBodiesTest, VoiceJoin) {
  EXPECT_EQ(written(model::VoiceJoinRequest{false, false}), R"({"selfMute":false,"selfDeaf":false})");
  EXPECT_EQ(written(model::VoiceJoinRequest{true, false}), R"({"selfMute":true,"selfDeaf":false})");
}

// Unset optional fields are left out, so a default body writes "{}". An explicitly empty watching
// list is set and writes "[]". Ids are written as strings. The key order expected is selfMute,
// selfDeaf, watching, away, connectionId.
TEST(RequestBodiesTest, OwnVoiceState) {
  struct Case {
    OwnVoiceStateUpdate body;
    const char* text;
  };
  const Case cases[] = {
      {{}, "{}"},
      {{.watching = std::vector<Snowflake>{Snowflake(12), Snowflake(34)}}, R"({"watching":["12","34"]})"},
      {{.watching = std::vector<Snowflake>{}}, R"({"watching":[]})"},
      {{.self_mute = true,
        .self_deaf = false,
        .watching = std::vector<Snowflake>{Snowflake(5)},
        .away = true,
        .connection_id = Snowflake(9)},
       R"({"selfMute":true,"selfDeaf":false,"watching":["5"],"away":true,"connectionId":"9"})"},
      {{.self_deaf = true}, R"({"selfDeaf":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.body), c.text);
}

// An absent nonce is written as null, not dropped, while an empty attachment list leaves
// attachmentIds out entirely.
TEST(RequestBodiesTest, SendMessage) {
  EXPECT_EQ(written(SendMessageBody{"hi", "x", {}}), R"({"content":"hi","nonce":"x"})");
  EXPECT_EQ(written(SendMessageBody{"hi", std::nullopt, {}}), R"({"content":"hi","nonce":null})");
  EXPECT_EQ(written(SendMessageBody{"hi", "x", {Snowflake(7), Snowflake(8)}}),
            R"({"content":"hi","nonce":"x","attachmentIds":["7","8"]})");
}

}  // namespace
}  // namespace zun::client_core
