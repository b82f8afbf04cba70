// REST-only answers read from the service and written to the page; page payloads written.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "model/page_payloads.h"
#include "model/rest_records.h"

namespace zun::model {
namespace {

// Reads `input` as T from bytes and writes it back; the outcome is the written text or
// the reader's message.
template <class T>
std::string round(std::string_view input) {
  // On success the result has no "! " prefix, so an expected column starts with "! " exactly when
  // it expects a read failure. value() throws if writing fails, which fails the test.
  auto read = json::from_bytes<T>(input);
  if (!read) return "! " + read.error().to_string();
  return json::to_string(*read).value();
}

struct Case {
  std::string name;
  std::function<std::string(std::string_view)> run;
  std::string input;
  std::string expected;
};

// The user as read and as written. The written form lists every field, with each unset optional as
// null and bot as false.
constexpr std::string_view kUser = R"({"id":"10","username":"ayse"})";
constexpr std::string_view kUserWritten =
    R"({"id":"10","username":"ayse","displayName":null,"avatar":null,"banner":null,"bio":null,"bot":false})";

// Replaces each "USER" with the read form, restarting the search from the start each time. This
// ends because the inserted text contains no upper-case "USER".
std::string with_user(std::string_view text) {
  std::string out(text);
  for (auto at = out.find("USER"); at != std::string::npos; at = out.find("USER")) out.replace(at, 4, kUser);
  return out;
}
// Same replacement with the written form, applied to expected texts.
std::string with_written_user(std::string_view text) {
  std::string out(text);
  for (auto at = out.find("USER"); at != std::string::npos; at = out.find("USER")) out.replace(at, 4, kUserWritten);
  return out;
}

TEST(RestRecordsTest, ReadAndWritten) {
  // Unknown keys are skipped on reading and never written, and unset optionals are written as
  // null. Array forms fill fields in order, and an array shorter than required fails with its
  // length. The admin user row shows eight elements are enough, with sessions becoming empty and
  // lastAction null. An explicit null for sessions is refused, though a missing list reads as
  // empty.
  const std::vector<Case> cases = {
      {"bot without creator, unknown key skipped", round<Bot>,
       R"({"user":USER,"guildId":"1","creatorId":null,"createdAt":5,"extra":[[1],[[2]]]})",
       R"({"user":USER,"guildId":"1","creatorId":null,"createdAt":5})"},
      {"bot with a repeated key", round<Bot>, R"({"user":USER,"guildId":"1","guildId":"1","createdAt":5})",
       "! duplicate field `guildId` at line 1 column 61"},
      {"bot without user", round<Bot>, R"({"guildId":"1","createdAt":5})",
       "! missing field `user` at line 1 column 29"},
      {"bot array form too short", round<Bot>, R"([USER,"1",null])",
       "! invalid length 3, expected struct Bot with 4 elements at line 1 column 40"},
      {"availability empty", round<Availability>, "{}", R"({"username":null,"email":null})"},
      {"availability array form", round<Availability>, "[true,false]", R"({"username":true,"email":false})"},
      {"availability array form too short", round<Availability>, "[true]",
       "! invalid length 1, expected struct Availability with 2 elements at line 1 column 6"},
      {"guild bots", round<GuildBots>, R"({"bots":[]})", R"({"bots":[],"maxBots":null})"},
      {"guild bots without list", round<GuildBots>, R"({"maxBots":3})", "! missing field `bots` at line 1 column 13"},
      {"bot token handed to the page", round<BotToken>,
       R"({"bot":{"user":USER,"guildId":"1","createdAt":5},"token":"bt"})",
       R"({"bot":{"user":USER,"guildId":"1","creatorId":null,"createdAt":5},"token":"bt"})"},
      {"invite", round<Invite>, R"({"code":"abc","guildId":"1","uses":0,"createdAt":9})",
       R"({"code":"abc","guildId":"1","channelId":null,"inviterId":null,"maxUses":null,"uses":0,"expiresAt":null,"createdAt":9})"},
      {"invite preview", round<InvitePreview>, R"(["abc","1","Kahve",12,null])",
       R"({"code":"abc","guildId":"1","guildName":"Kahve","memberCount":12,"expiresAt":null})"},
      {"admin overview", round<AdminOverview>, "[1,2,3,4,5,6,7]",
       R"({"users":1,"onlineUsers":2,"guilds":3,"messages":4,"files":5,"fileBytes":6,"databaseBytes":7})"},
      {"admin user, eight of ten", round<AdminUser>, R"([USER,null,1,null,"idle",0,1,2])",
       R"({"user":USER,"email":null,"createdAt":1,"lastSeenAt":null,"status":"idle","guildsOwned":0,"guildsJoined":1,"uploadBytes":2,"sessions":[],"lastAction":null})"},
      {"admin user sessions null", round<AdminUser>,
       R"({"user":USER,"createdAt":1,"status":"idle","guildsOwned":0,"guildsJoined":1,"uploadBytes":2,"sessions":null})",
       "! invalid type: null, expected a sequence at line 1 column 132"},
      {"admin session and action", round<AdminUser>,
       R"({"user":USER,"createdAt":1,"status":"offline","guildsOwned":0,"guildsJoined":1,"uploadBytes":2,"sessions":[{"createdAt":1,"lastUsedAt":2,"port":443}],"lastAction":{"at":3,"action":"login","ip":"127.0.0.1"}})",
       R"({"user":USER,"email":null,"createdAt":1,"lastSeenAt":null,"status":"offline","guildsOwned":0,"guildsJoined":1,"uploadBytes":2,"sessions":[{"createdAt":1,"lastUsedAt":2,"ip":null,"port":443,"userAgent":null}],"lastAction":{"at":3,"action":"login","ip":"127.0.0.1","port":null}})"},
      {"admin guild", round<AdminGuild>,
       R"({"guild":{"id":"5","name":"K","ownerId":"10","plan":"pro"},"ownerUsername":"ayse","members":2,"messages":3,"fileBytes":4,"createdAt":5})",
       R"({"guild":{"id":"5","name":"K","ownerId":"10","plan":"pro","icon":null,"banner":null},"ownerUsername":"ayse","members":2,"messages":3,"fileBytes":4,"createdAt":5})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Inputs are expanded before reading, so failure columns count the full user. The repeated
    // key's column 61 is 8 characters for {"user":, 29 for the user, 14 for the first guildId
    // pair, then 10 up to the closing quote of the repeated key; the error comes before its value.
    EXPECT_EQ(c.run(with_user(c.input)), with_written_user(c.expected));
  }
}

struct AuthCase {
  std::string input;
  // Failures are matched as prefixes, because the reader appends a position.
  std::string failure;  // empty: reads
};

// The token must read back through expose() yet never show as a quoted string in the diagnostic
// form. expiresAt must be a non-negative integer, and an unknown key is ignored.
TEST(RestRecordsTest, AuthResponse) {
  const std::vector<AuthCase> cases = {
      {R"({"token":"s","user":USER,"expiresAt":7,"extra":1})", ""},
      {R"({"token":"s","user":USER})", "missing field `expiresAt`"},
      {R"({"token":"s","user":USER,"expiresAt":-1})", "invalid value: integer `-1`"},
      {R"({"token":"s","user":USER,"expiresAt":1.5})", "invalid type: floating point `1.5`"},
      {R"(["s",USER])", "invalid length 2, expected struct AuthResponse with 3 elements"},
  };
  for (const auto& c : cases) {
    const auto read = json::from_bytes<AuthResponse>(with_user(c.input));
    if (c.failure.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error().to_string();
      EXPECT_EQ(read->token.expose(), "s");
      EXPECT_EQ(json::debug_string(*read).find("\"s\""), std::string::npos) << "token in diagnostic form";
    } else {
      ASSERT_FALSE(read.has_value()) << c.input;
      EXPECT_TRUE(read.error().to_string().starts_with(c.failure)) << read.error().to_string();
    }
  }
}

TEST(RestRecordsTest, PagePayloads) {
  const User user{Snowflake(10), "ayse"};
  // The written user without its closing brace, then serverUrl, so the user's fields come first.
  EXPECT_EQ(json::to_string(SessionUser{user, "https://chat.example"}).value(),
            std::string(kUserWritten.substr(0, kUserWritten.size() - 1)) + R"(,"serverUrl":"https://chat.example"})");
  const ClientError error = ClientError::api(ApiError::RateLimited{1500});
  // The failed-message payload embeds the error exactly as its page JSON.
  EXPECT_EQ(json::to_string(MessageFailedPayload{"n1", error}).value(),
            R"({"nonce":"n1","error":)" + error.to_page_json() + "}");
  EXPECT_EQ(json::to_string(MessageFailedPayload{"n2", ClientError::timeout()}).value(),
            R"({"nonce":"n2","error":{"code":10002,"message":"request timed out"}})");
  EXPECT_EQ(json::to_string(DeviceErrorPayload{false, "gone"}).value(), R"({"input":false,"message":"gone"})");
  EXPECT_EQ(json::to_string(SpeakingPayload{Snowflake(3), true}).value(), R"({"userId":"3","speaking":true})");
  EXPECT_EQ(json::to_string(UploadProgressPayload{"u1", 5, 10}).value(), R"({"uploadId":"u1","sent":5,"total":10})");
  EXPECT_EQ(json::to_string(PermissionState{}).value(), R"({"screen":true,"input":true})");
  EXPECT_EQ(json::to_string(AudioDeviceLists{{{"a", "Mic", true}}, {}}).value(),
            R"({"inputs":[{"id":"a","name":"Mic","isDefault":true}],"outputs":[]})");
  EXPECT_EQ(json::to_string(ScreenShareStarted{1920, 1080, false}).value(),
            R"({"width":1920,"height":1080,"audio":false})");
  // Enum reading: "1440p" maps to P1440, and an unknown name fails with the full list of accepted
  // names. ShareAudioChoice takes a string or a map, so an integer is refused.
  EXPECT_EQ(*json::from_value<ShareResolutionCap>(json::Value("1440p")), ShareResolutionCap::P1440);
  EXPECT_EQ(json::from_value<SoundEffect>(json::Value("ping")).error().to_string(),
            "unknown variant `ping`, expected one of `join`, `leave`, `userJoin`, `userLeave`, `mute`, `unmute`, "
            "`message`, `nudge`");
  EXPECT_EQ(json::from_value<ShareAudioChoice>(json::Value(1)).error().to_string(),
            "invalid type: integer `1`, expected string or map");
}

}  // namespace
}  // namespace zun::model
