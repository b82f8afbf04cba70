// "session.json": both golden forms byte for byte and the reading rules.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "model/session_file.h"
#include "settings_samples.h"

namespace zun::model {
namespace {

// Checks that session.json is written and read by fixed rules. Both golden files must equal the
// pretty output byte for byte and read back into equal records. A table pairs documents in object
// or array form with the record they must give or the exact error text. The last test shows that
// an unknown "token" key read from an old file does not appear when the record is written again.
TEST(SessionFileDocument, GoldenDocuments) {
  const struct {
    const char* file;
    SessionFile session;
  } cases[] = {
      {"session_signed_out.json", samples::signed_out()},
      {"session_signed_in.json", samples::signed_in()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = samples::golden(c.file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(json::to_pretty_string(c.session).value(), text);
    const auto read = json::from_bytes<SessionFile>(text);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(*read, c.session);
  }
}

// A signed-out user is written as an explicit null rather than left out: four lines, two-space
// indent, no trailing newline.
TEST(SessionFileDocument, SignedOutIsFourLines) {
  EXPECT_EQ(json::to_pretty_string(SessionFile{"u", std::nullopt}).value(),
            "{\n  \"serverUrl\": \"u\",\n  \"user\": null\n}");
}

// A row either expects a record, or, when `expected` is empty, a failed read with exactly `error`
// as its message.
struct ReadCase {
  const char* text;
  std::optional<SessionFile> expected;
  const char* error = "";
};

// Sets only id and username, so the other user fields stay default-constructed; the array row's
// four trailing nulls must read to that same record.
SessionFile with_user(std::string url) {
  User u;
  u.id = Snowflake(7);
  u.username = "ann";
  return SessionFile{std::move(url), u};
}

// The user key may be absent or null, the id may have leading zeros, the array form may leave out
// the user, and unknown keys such as "token" are ignored.
const ReadCase kReadCases[] = {
    {R"({"serverUrl":"x"})", SessionFile{"x", std::nullopt}},
    {R"({"serverUrl":"x","user":null})", SessionFile{"x", std::nullopt}},
    {R"({"user":{"id":"007","username":"ann"},"serverUrl":"x"})", with_user("x")},
    {R"(["x"])", SessionFile{"x", std::nullopt}},
    {R"(["x",["7","ann",null,null,null,null]])", with_user("x")},
    {R"({"serverUrl":"","token":"SECRET","user":null})", SessionFile{"", std::nullopt}},
    {R"({"user":null})", std::nullopt, "missing field `serverUrl`"},
    {R"([])", std::nullopt, "invalid length 0, expected struct SessionFile with 2 elements"},
    {R"({"serverUrl":null})", std::nullopt, "invalid type: null, expected a string"},
    {R"({"serverUrl":"x","user":{"id":"7"}})", std::nullopt, "missing field `username`"},
    {R"({"serverUrl":"x","user":"ann"})", std::nullopt, R"(invalid type: string "ann", expected struct User)"},
    {R"({"serverUrl":"x","serverUrl":"y"})", std::nullopt, "duplicate field `serverUrl`"},
};

TEST(SessionFileDocument, ReadRules) {
  for (const auto& c : kReadCases) {
    SCOPED_TRACE(c.text);
    const auto read = json::from_bytes<SessionFile>(c.text);
    if (c.expected) {
      ASSERT_TRUE(read) << read.error().to_string();
      EXPECT_EQ(*read, *c.expected);
    } else {
      // Unlike the preferences table, only the message is checked here, not its position.
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, c.error);
    }
  }
}

// The token is skipped on read, and writing the record again produces neither the key nor its
// value.
TEST(SessionFileDocument, TokenOfAnOldFileIsNeverWrittenBack) {
  const auto read = json::from_bytes<SessionFile>(R"({"serverUrl":"https://a","token":"SECRET-TOKEN","user":null})");
  ASSERT_TRUE(read);
  const std::string text = json::to_pretty_string(*read).value();
  EXPECT_EQ(text.find("SECRET"), std::string::npos);
  EXPECT_EQ(text.find("token"), std::string::npos);
}

}  // namespace
}  // namespace zun::model
