// The compact and pretty writers: float and string forms, write rules, the settings
// layout, the diagnostic form, and write -> read round trips.

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "base/secret.h"
#include "test_records.h"

namespace zun::json::test {
namespace {

TEST(WriterTest, ShortestFloats) {
  struct Row {
    float value;
    const char* text;
  };
  const Row rows[] = {
      {1.0f, "1.0"},
      {0.6f, "0.6"},
      {1e13f, "1e+13"},
      {1.5e-7f, "1.5e-7"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {12.5f, "12.5"},
      {100.0f, "100.0"},
      {0.000001f, "0.000001"},
      {-50.0f, "-50.0"},
      {1e12f, "1000000000000.0"},
      {123456.7f, "123456.7"},
      {0.1f, "0.1"},
      {3.4028235e38f, "3.4028235e+38"},
      {1e-45f, "1e-45"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
      {std::nanf(""), "null"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(to_string(row.value), row.text) << row.text;
    if (std::isfinite(row.value)) {
      EXPECT_EQ(*from_text<float>(to_string(row.value).value()), row.value) << row.text;
    }
  }
  EXPECT_EQ(to_string(0.1), "0.1");
  EXPECT_EQ(to_string(1e21), "1e+21");
  EXPECT_EQ(to_string(std::numeric_limits<double>::quiet_NaN()), "null");
}

TEST(WriterTest, StringEscapes) {
  EXPECT_EQ(to_string(std::string("a\tb\"c\xc3\xa9\x1b/d\\e")), "\"a\\tb\\\"c\xc3\xa9\\u001b/d\\\\e\"");
  EXPECT_EQ(to_string(std::string("\b\f\n\r\x01\x7f")), "\"\\b\\f\\n\\r\\u0001\x7f\"");
  EXPECT_EQ(to_string(std::string("")), "\"\"");
}

TEST(WriterTest, IntegersAndIds) {
  EXPECT_EQ(to_string(std::int32_t{-1}), "-1");
  EXPECT_EQ(to_string(Id(18446744073709551615ULL)), "\"18446744073709551615\"");
  EXPECT_EQ(to_string(std::vector<Id>{Id(1), Id(2)}), R"(["1","2"])");
  EXPECT_EQ(to_string(std::vector<Id>{}), "[]");
}

TEST(WriterTest, OmitRules) {
  VoiceState v;
  v.guild_id = Id(1);
  v.user_id = Id(2);
  EXPECT_EQ(
      to_string(v),
      R"({"guildId":"1","userId":"2","channelId":null,"selfMute":false,"selfDeaf":false,"serverMute":false,"serverDeaf":false,"streaming":false,"watching":[],"away":false,"movedBy":null})");
  v.connection_id = Id(3);
  EXPECT_TRUE(to_string(v).value().ends_with(R"("movedBy":null,"connectionId":"3"})"));
  Rules r;
  r.name = "a";
  r.topic.emplace();  // null
  EXPECT_EQ(to_string(r), R"({"name":"a","note":null,"topic":null,"level":"standard","retries":0})");
}

TEST(WriterTest, PrettySettingsLayout) {
  Settings s;
  s.server_url = "https://x";
  EXPECT_EQ(
      to_pretty_string(s),
      "{\n  \"serverUrl\": \"https://x\",\n  \"user\": null,\n  \"volumes\": {},\n  \"gate\": {\n    \"mode\": \"auto\"\n  }\n}");
  User u;
  u.id = Id(5);
  u.username = "ann";
  s.user = u;
  s.volumes[Id(10)] = 0.5f;
  s.volumes[Id(9)] = 1.0f;
  s.gate.value = Manual{std::nanf("")};
  const std::string pretty = to_pretty_string(s).value();
  EXPECT_EQ(pretty,
            "{\n  \"serverUrl\": \"https://x\",\n  \"user\": {\n    \"id\": \"5\",\n    \"username\": \"ann\",\n"
            "    \"displayName\": null,\n    \"avatar\": null,\n    \"banner\": null,\n    \"bio\": null,\n"
            "    \"bot\": false\n  },\n  \"volumes\": {\n    \"9\": 1.0,\n    \"10\": 0.5\n  },\n  \"gate\": {\n"
            "    \"mode\": \"manual\",\n    \"thresholdDb\": null\n  }\n}");
  EXPECT_EQ(to_string(std::vector<int>{1, 2}), "[1,2]");
}

TEST(WriterTest, DiagnosticForm) {
  User u;
  u.id = Id(1);
  u.username = "a\"n\n\x01";
  u.bio = "b";
  EXPECT_EQ(debug_string(u),
            "User { id: Id(1), username: \"a\\\"n\\n\\u{1}\", display_name: None, avatar: None, banner: None, "
            "bio: Some(\"b\"), bot: false }");
  Gate g;
  g.value = PushToTalk{200};
  EXPECT_EQ(debug_string(g), "PushToTalk { release_ms: 200 }");
  Target t;
  t.value.emplace<1>(Id(9));
  EXPECT_EQ(debug_string(t), "Member(Id(9))");
  Event e;
  e.value = UnknownEvent{"x"};
  EXPECT_EQ(debug_string(e), "Unknown(\"x\")");
  EXPECT_EQ(debug_string(std::vector<float>{1.0f, 0.5f, 0.6f, -40.25f, 1e21f}), "[1.0, 0.5, 0.6, -40.25, 1e21]");
  EXPECT_EQ(debug_string(std::vector<double>{0.6, 1e-7}), "[0.6, 1e-7]");
}

// A never-written field is left out of both writers, also inside a tagged variant;
// the diagnostic form still names it.
struct Grant {
  std::string room;
  Secret<std::string> token;
  static constexpr auto json_record() {
    return record("Grant", field<&Grant::room>("room"), field<&Grant::token>("token").never_written());
  }
};
struct GrantEvent {
  std::variant<Grant> value;
  static constexpr auto json_tagged() { return internally_tagged<&GrantEvent::value>("GrantEvent", "t", {{"grant"}}); }
};

TEST(WriterTest, NeverWritten) {
  const Grant g{"r", Secret<std::string>("s")};
  EXPECT_EQ(to_string(g), R"({"room":"r"})");
  EXPECT_EQ(to_pretty_string(g), "{\n  \"room\": \"r\"\n}");
  EXPECT_EQ(debug_string(g), "Grant { room: \"r\", token: <redacted> }");
  EXPECT_EQ(to_string(GrantEvent{g}), R"({"t":"grant","room":"r"})");
  const auto read = from_text<Grant>(R"({"room":"r","token":"s"})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->token.expose(), "s");
}

TEST(WriterTest, RoundTripsReadBackEqual) {
  Bot b;
  b.user.id = Id(7);
  b.user.username = "bot \xe2\x80\xa8 \"q\" \\ \x1f";
  b.user.bot = true;
  b.guild_id = Id(18446744073709551615ULL);
  b.created_at = 42;
  for (const auto layout : {Layout::Compact, Layout::Pretty}) {
    const auto text = *try_to_string(b, layout);
    EXPECT_EQ(*from_text<Bot>(text), b) << text;
    EXPECT_EQ(*from_value<Bot>(*parse(text)), b);
  }
  Settings s;
  s.server_url = "u";
  s.volumes[Id(3)] = 0.25f;
  s.gate.value = PushToTalk{4294967295u};
  EXPECT_EQ(*from_text<Settings>(to_pretty_string(s).value()), s);
}

}  // namespace
}  // namespace zun::json::test
