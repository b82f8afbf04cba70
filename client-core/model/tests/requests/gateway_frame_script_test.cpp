// Runs frames.txt through the frame reader and prints each outcome in diagnostic form; a
// frame that reads is also written and read back.

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/gateway_frame.h"

namespace zun::model {
namespace {

// Token text planted in the fixture frames. No outcome or diagnostic printed below may contain it,
// so finding it means a token reached printed output.
constexpr std::string_view kToken = "sekret-token-123";

// One scripted case: a "> " frame line, the line right after it as the expected outcome, and an
// optional "< " line holding the exact written text.
struct FrameCase {
  // One-based line number of the "> " line, shown in the failure trace.
  int line = 0;
  std::string frame;
  std::string expected;  // "= ..." or "! ..."
  std::string written;   // "< ...": the text the decoded frame is written as, when given
};

// Each "> " line is paired with the next line, whatever that line holds; a "< " line directly
// after them becomes the written form. Lines not starting with "> " are skipped, and a "> " on the
// last line is dropped because i + 1 must be in range. Example: "> f", "= x", "< w" give {1, "f",
// "= x", "w"}, and i ends on the "< " line.
std::vector<FrameCase> load_cases() {
  std::ifstream in(std::string(ZUN_REQUESTS_FIXTURES) + "/frames.txt", std::ios::binary);
  // A missing file only records a failure here and yields no cases; the count assertion in the
  // test then stops it.
  EXPECT_TRUE(in.good());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<FrameCase> cases;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!lines[i].starts_with("> ")) continue;
    cases.push_back({static_cast<int>(i + 1), lines[i].substr(2), lines[i + 1], {}});
    // Steps past the outcome line so it is never taken for a frame.
    ++i;
    if (i + 1 < lines.size() && lines[i + 1].starts_with("< ")) cases.back().written = lines[++i].substr(2);
  }
  return cases;
}

// Puts a read result in the fixture's notation: "= " and the diagnostic form, or "! " and the
// error text.
std::string outcome(const json::Result<GatewayMessage>& read) {
  return read ? "= " + gateway_message_diagnostic(*read) : "! " + read.error().to_string();
}

TEST(GatewayFrameScriptTest, EveryFrame) {
  const auto cases = load_cases();
  // Pins the fixture's size, so any added or lost case is noticed.
  ASSERT_EQ(cases.size(), 150u);
  int written = 0;
  int written_rows = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("frames.txt line {}", c.line));
    const auto read = read_gateway_message(c.frame);
    const std::string printed = outcome(read);
    // Checked on successes and failures alike, so an error message may not echo the token either.
    EXPECT_EQ(printed.find(kToken), std::string::npos);
    if (c.expected.starts_with("= ")) {
      EXPECT_EQ(printed, c.expected);
    } else {
      // Failures carry the position reached in the frame.
      static const std::regex kPosition(" at line [0-9]+ column [0-9]+$");
      EXPECT_TRUE(printed.starts_with(c.expected) && std::regex_match(printed.substr(c.expected.size()), kPosition))
          << printed;
    }
    if (!read) continue;
    const auto text = write_gateway_message(*read);
    // A dispatch of Unknown kind cannot be written: writing must fail with the fixed message, and
    // no round trip is tried.
    if (const auto* dispatch = std::get_if<Dispatch>(&*read);
        dispatch && event_kind(dispatch->event) == EventKind::Unknown) {
      ASSERT_FALSE(text.has_value());
      EXPECT_EQ(text.error().message, kUnknownEventWriteError);
      continue;
    }
    ASSERT_TRUE(text.has_value());
    // Only frames with a "< " line get a byte-exact comparison; the rest are checked by reading
    // back.
    if (!c.written.empty()) {
      EXPECT_EQ(*text, c.written);
      ++written_rows;
    }
    // Reading the written text must give a message equal to the first read, so writing loses
    // nothing the reader keeps.
    const auto back = read_gateway_message(*text);
    ASSERT_TRUE(back.has_value()) << *text << ": " << back.error().to_string();
    EXPECT_EQ(*back, *read) << *text;
    ++written;
  }
  // The first check shows the round trip ran for many frames. The second shows every "< " row was
  // compared, and their count is pinned.
  EXPECT_GT(written, 60);
  EXPECT_EQ(written_rows, 11);
}

struct WriteCase {
  GatewayMessage message;
  std::string text;
};

// Written forms are compact with "op" first. A message without payload has no "d", while
// UpdatePresence with nothing set still writes an empty "d". Absent optionals such as client or
// status are left out, not written as null.
TEST(GatewayFrameScriptTest, WrittenForms) {
  const std::vector<WriteCase> cases = {
      {Hello{41250}, R"({"op":"hello","d":{"heartbeatIntervalMs":41250}})"},
      {Identify{Token(std::string(kToken)), false, std::nullopt},
       R"({"op":"identify","d":{"token":"sekret-token-123","idle":false}})"},
      {Identify{Token("t"), true, ClientInfo{Platform::Linux, std::nullopt}},
       R"({"op":"identify","d":{"token":"t","idle":true,"client":{"os":"linux"}}})"},
      {Heartbeat{7}, R"({"op":"heartbeat","d":{"lastSeq":7}})"},
      {HeartbeatAck{}, R"({"op":"heartbeatAck"})"},
      {Resumed{}, R"({"op":"resumed"})"},
      {Reconnect{}, R"({"op":"reconnect"})"},
      {Resume{Token("t"), "s1", 3}, R"({"op":"resume","d":{"token":"t","sessionId":"s1","lastSeq":3}})"},
      {UpdatePresence{}, R"({"op":"updatePresence","d":{}})"},
      {UpdatePresence{true, std::nullopt}, R"({"op":"updatePresence","d":{"idle":true}})"},
      {UpdatePresence{true, StatusSetting::DoNotDisturb},
       R"({"op":"updatePresence","d":{"idle":true,"status":"doNotDisturb"}})"},
      {InvalidSession{true}, R"({"op":"invalidSession","d":{"resumable":true}})"},
      {Dispatch{9, StatusSettingUpdateEvent{StatusSetting::Idle}},
       R"({"op":"dispatch","d":{"seq":9,"event":{"t":"statusSettingUpdate","d":"idle"}}})"},
      {Dispatch{9, TypingStartEvent{{Snowflake(3), Snowflake(4)}}},
       R"({"op":"dispatch","d":{"seq":9,"event":{"t":"typingStart","d":{"channelId":"3","userId":"4"}}}})"},
  };
  for (const auto& c : cases) {
    const auto text = write_gateway_message(c.message);
    ASSERT_TRUE(text.has_value()) << c.text;
    EXPECT_EQ(*text, c.text);
    // The written form carries the token in clear, as the second case shows, but the diagnostic
    // form must not.
    EXPECT_EQ(gateway_message_diagnostic(c.message).find(kToken), std::string::npos);
  }
  // Formatting a Token on its own also redacts it.
  EXPECT_EQ(fmt::format("{}", Token(std::string(kToken))), "<redacted>");
}

// Reading an event from a parsed value (a buffered dispatch payload) gives what the text gives.
TEST(GatewayFrameScriptTest, EventFromParsedValue) {
  // "d" comes before "t" here, so reading from a value must not depend on key order.
  const auto tree = json::parse(R"({"d":{"id":"1","channelId":"2"},"t":"messageDelete"})");
  ASSERT_TRUE(tree.has_value());
  const auto event = json::from_value<Event>(*tree);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(json::debug_string(*event), "MessageDelete(MessageDelete { id: Snowflake(1), channel_id: Snowflake(2) })");
  // An error from a parsed value has no " at line ... column ..." suffix, since there is no text
  // position to report.
  const auto missing = json::from_value<Event>(*json::parse(R"({"t":"messageDelete","d":{"id":"1"}})"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "missing field `channelId`");
  // The array form with an unrecognised tag reads as UnknownEvent rather than failing, and the
  // equality shows only the tag is kept.
  const auto unknown = json::from_value<Event>(*json::parse(R"(["later",[1,2]])"));
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(*unknown, Event(UnknownEvent{"later"}));
}

}  // namespace
}  // namespace zun::model
