// Identifiers, permission sets, timestamps and the guild plan through every input kind.

#include <string>

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "model/permissions.h"
#include "model/plan_id.h"
#include "model/snowflake.h"
#include "model/timestamp.h"

namespace zun::model {
namespace {

// Reads the document with the text reader and folds the result into one string: "ok: " plus the
// compact written form, or "err: " plus the error's display text. This lets one comparison check
// both the outcome and the exact message, including the line and column that text errors carry.
template <class T>
std::string text_outcome(std::string_view doc) {
  auto r = json::from_text<T>(doc);
  return r ? "ok: " + json::to_string(*r).value() : "err: " + r.error().to_string();
}
template <class T>
std::string tree_outcome(std::string_view doc) {
  // Parses the document into a value tree first and reads the type from that tree, so the document
  // must be well-formed JSON because the parse result is dereferenced unchecked. Errors from this
  // path carry no position.
  auto r = json::from_value<T>(*json::parse(doc));
  return r ? "ok: " + json::to_string(*r).value() : "err: " + r.error().to_string();
}
template <class T>
std::string buffered_outcome(std::string_view doc) {
  // Copies the parsed tree into a buffered value and reads from that. This is a third input kind
  // with the same well-formed-JSON precondition and no positions in its errors.
  auto r = json::from_buffered<T>(json::BufferedValue::from_json(*json::parse(doc)));
  return r ? "ok: " + json::to_string(*r).value() : "err: " + r.error().to_string();
}

// Snowflake and Permissions share this suffix because both read the same decimal-string form.
constexpr std::string_view kExpected = ", expected an unsigned 64-bit integer as a decimal string";

TEST(SnowflakeTest, DecimalStringRows) {
  struct Row {
    std::string doc;
    std::string written;  // empty: fails with the invalid-value message
  };
  // Accepted: one leading plus, leading zeros and the full u64 range (for example "+007" writes
  // back as "7"). Rejected: one past the maximum, a minus sign, a bare sign, an empty string,
  // surrounding spaces, a fraction, hex and a doubled plus.
  const Row rows[] = {
      {R"("0")", R"("0")"},
      {R"("18446744073709551615")", R"("18446744073709551615")"},
      {R"("18446744073709551616")", ""},
      {R"("+5")", R"("5")"},
      {R"("+007")", R"("7")"},
      {R"("000000000000000042")", R"("42")"},
      {R"("-5")", ""},
      {R"("+")", ""},
      {R"("-")", ""},
      {R"("")", ""},
      {R"(" 5")", ""},
      {R"("5 ")", ""},
      {R"("5.0")", ""},
      {R"("0x10")", ""},
      {R"("++5")", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.doc);
    // A failure echoes the quoted input, so the row for "-5" expects `err: invalid value: string
    // "-5"` followed by the shared suffix.
    const std::string expect =
        row.written.empty() ? "err: invalid value: string " + row.doc + std::string(kExpected) : "ok: " + row.written;
    // The text reader reports the column of the closing quote, which equals the document's length.
    // For `"-5"` the size is 4, so the position is column 4.
    const std::string position = " at line 1 column " + std::to_string(row.doc.size());
    // Only the text-reader checks add the position; the tree and buffered checks below expect the
    // bare message. Running Permissions through the same rows shows it keeps the Snowflake rules.
    EXPECT_EQ(text_outcome<Snowflake>(row.doc), row.written.empty() ? expect + position : expect);
    EXPECT_EQ(text_outcome<Permissions>(row.doc), row.written.empty() ? expect + position : expect);
    EXPECT_EQ(tree_outcome<Snowflake>(row.doc), expect);
    EXPECT_EQ(buffered_outcome<Permissions>(row.doc), expect);
  }
  // A bare JSON integer is refused even when it is in range; column 2 is the last digit of `42`.
  EXPECT_EQ(text_outcome<Snowflake>("42"),
            "err: invalid type: integer `42`" + std::string(kExpected) + " at line 1 column 2");
  EXPECT_EQ(tree_outcome<Permissions>("42"), "err: invalid type: integer `42`" + std::string(kExpected));
  EXPECT_EQ(tree_outcome<Snowflake>("null"), "err: invalid type: null" + std::string(kExpected));
  // An optional identifier takes null as empty instead of failing as in the line above.
  EXPECT_EQ(text_outcome<std::optional<Snowflake>>("null"), "ok: null");
}

TEST(SnowflakeTest, DiagnosticAndOrder) {
  EXPECT_EQ(json::debug_string(Snowflake(42)), "Snowflake(42)");
  EXPECT_EQ(json::debug_string(std::optional<Snowflake>()), "None");
  EXPECT_EQ(json::debug_string(std::optional<Snowflake>(Snowflake(1))), "Some(Snowflake(1))");
  // The order is numeric, so 9 comes before 10 even though the string "10" sorts before "9".
  EXPECT_LT(Snowflake(9), Snowflake(10));
  EXPECT_EQ(fmt::format("{}", Snowflake(7)), "7");
  // An identifier as an object key (the per-user volumes) follows the same rules.
  auto volumes = json::from_text<std::map<Snowflake, float>>(R"({"10":1.5,"+9":0.5,"10":2})");
  ASSERT_TRUE(volumes);
  EXPECT_EQ(json::to_string(*volumes).value(), R"({"9":0.5,"10":2.0})");
  using Volumes = std::map<Snowflake, float>;
  // Column 4 is the closing quote of the key in `{"x"`.
  EXPECT_EQ(json::from_text<Volumes>(R"({"x":1})").error().to_string(),
            "invalid value: string \"x\"" + std::string(kExpected) + " at line 1 column 4");
}

TEST(PermissionsTest, KeepsEveryBitAndShowsNames) {
  auto all = json::from_text<Permissions>(R"("18446744073709551615")");
  ASSERT_TRUE(all);
  EXPECT_EQ(json::to_string(*all).value(), R"("18446744073709551615")");
  std::string names;
  // The expected debug text lists every named flag in `kFlagNames` order, each followed by " | ",
  // and then the bits that have no name as one hex value.
  for (const auto name : Permissions::kFlagNames) {
    names += std::string(name) + " | ";
  }
  // With all bits set, the unnamed remainder 0xfffffffffe000000 is every bit from 25 upward, so
  // bits 0 to 24 all have names.
  EXPECT_EQ(json::debug_string(*all), "Permissions(" + names + "0xfffffffffe000000)");
  // A named bit is printed by name, and unnamed bits follow in hex, here 1<<25 = 0x2000000.
  EXPECT_EQ(json::debug_string(Permissions(1 | (1ULL << 25))), "Permissions(VIEW_CHANNEL | 0x2000000)");
  EXPECT_EQ(json::debug_string(Permissions(1ULL << 25)), "Permissions(0x2000000)");
  // An empty set prints 0x0 rather than an empty list of names.
  EXPECT_EQ(json::debug_string(Permissions()), "Permissions(0x0)");
  EXPECT_EQ(json::debug_string(Permissions::SPEAK | Permissions::ADMINISTRATOR), "Permissions(SPEAK | ADMINISTRATOR)");
  EXPECT_TRUE((Permissions::CONNECT | Permissions::SPEAK).contains(Permissions::SPEAK));
  EXPECT_EQ(json::from_text<Permissions>(R"("8")")->get(), 8u);
}

// Timestamp is the opposite of Snowflake: it takes only a JSON integer, and a quoted number fails
// with a type error.
TEST(TimestampTest, JsonIntegerOnly) {
  EXPECT_EQ(text_outcome<Timestamp>("18446744073709551615"), "ok: 18446744073709551615");
  // Column 3 is the closing quote of `"5"`.
  EXPECT_EQ(text_outcome<Timestamp>("\"5\""), "err: invalid type: string \"5\", expected u64 at line 1 column 3");
  EXPECT_EQ(text_outcome<Timestamp>("-1"), "err: invalid value: integer `-1`, expected u64 at line 1 column 2");
  EXPECT_EQ(text_outcome<Timestamp>("1.5"), "err: invalid type: floating point `1.5`, expected u64 at line 1 column 3");
  EXPECT_EQ(tree_outcome<Timestamp>("-1"), "err: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(buffered_outcome<Timestamp>("7"), "ok: 7");
  EXPECT_EQ(text_outcome<std::optional<Timestamp>>("null"), "ok: null");
  EXPECT_EQ(json::debug_string(Timestamp(12)), "Timestamp(12)");
}

// A plan reads either as a lowercase string or as a map with one key whose value is null. Each
// input kind rejects the other shapes with its own message.
TEST(PlanIdTest, EdgesOfEachInput) {
  const std::string unknown =
      "unknown variant `{}`, expected one of `free`, `standard`, `pro`, `community`, `internal`";
  // Fills the variant name into the shared "unknown variant" message template.
  auto unknown_of = [&](std::string_view name) {
    std::string s = unknown;
    s.replace(s.find("{}"), 2, name);
    return s;
  };
  EXPECT_EQ(text_outcome<PlanId>(R"("pro")"), R"(ok: "pro")");
  EXPECT_EQ(text_outcome<PlanId>(R"({"pro":null})"), R"(ok: "pro")");
  // With a second key the text reader fails at column 11, the end of the first entry
  // `{"pro":null`.
  EXPECT_EQ(text_outcome<PlanId>(R"({"pro":null,"free":null})"), "err: expected value at line 1 column 11");
  EXPECT_EQ(text_outcome<PlanId>("null"), "err: expected value at line 1 column 1");
  EXPECT_EQ(text_outcome<PlanId>("3"), "err: expected value at line 1 column 1");
  EXPECT_EQ(text_outcome<PlanId>(R"({"pro":1})"), "err: invalid type: integer `1`, expected unit at line 1 column 8");
  // Names are case-sensitive, so "Pro" and "PRO" are as unknown as "gold".
  for (const auto* name : {"Pro", "PRO", "gold"}) {
    EXPECT_EQ(tree_outcome<PlanId>(std::string("\"") + name + "\""), "err: " + unknown_of(name));
  }
  EXPECT_EQ(tree_outcome<PlanId>(R"({"community":null})"), R"(ok: "community")");
  EXPECT_EQ(tree_outcome<PlanId>("3"), "err: invalid type: integer `3`, expected string or map");
  // An empty map has no key to choose a plan from.
  EXPECT_EQ(tree_outcome<PlanId>("{}"), "err: invalid value: map, expected map with a single key");
  EXPECT_EQ(tree_outcome<PlanId>(R"({"pro":{}})"), "err: invalid type: map, expected unit");
  EXPECT_EQ(buffered_outcome<PlanId>(R"({"pro":{}})"), R"(ok: "pro")");
  EXPECT_EQ(json::to_string(PlanId::Internal).value(), R"("internal")");
  EXPECT_EQ(json::debug_string(PlanId::Standard), "Standard");
}

}  // namespace
}  // namespace zun::model
