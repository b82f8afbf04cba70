// Faults of the readers and the writer: defaults that leaked into what was read,
// unwritable values written anyway, deep siblings of a tag copied, and the texts of
// malformed enumeration forms.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "test_records.h"

namespace zun::json::test {
namespace {

struct Defaults {
  std::vector<int> xs = {1, 2};
  std::map<std::string, int> named = {{"a", 1}};
  friend bool operator==(const Defaults&, const Defaults&) = default;
  static constexpr auto json_record() {
    return record("Defaults", field<&Defaults::xs>("xs").defaulted(), field<&Defaults::named>("named").defaulted());
  }
};

TEST(JsonFaults, AListOrMapReadReplacesItsInitialValue) {
  const std::string doc = R"({"xs":[3],"named":{"b":2}})";
  const Defaults want{{3}, {{"b", 2}}};
  EXPECT_EQ(from_text<Defaults>(doc).value(), want);
  EXPECT_EQ(from_value<Defaults>(parse(doc).value()).value(), want);
  EXPECT_EQ(from_buffered<Defaults>(BufferedValue::from_json(parse(doc).value())).value(), want);
  EXPECT_EQ(from_parsed<Defaults>(parse_ordered(doc).value()).value(), want);
  // Absent keys keep the defaults.
  EXPECT_EQ(from_text<Defaults>("{}").value(), Defaults{});
}

struct Named {
  std::string name;
  std::map<std::string, int> counts;
  static constexpr auto json_record() {
    return record("Named", field<&Named::name>("name"), field<&Named::counts>("counts"));
  }
};

TEST(JsonFaults, AStringThatIsNotUtf8FailsTheWriteAndWritesNothing) {
  const struct {
    Named value;
  } rows[] = {
      {{"caf\xc3", {}}},
      {{"ok", {{"k\xff", 1}}}},
      {{"\xed\xa0\x80", {}}},  // a surrogate
  };
  for (const auto& row : rows) {
    std::string out = "kept";
    auto written = write(out, row.value);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "invalid unicode code point in a written string");
    EXPECT_EQ(out, "kept");
    EXPECT_FALSE(to_string(row.value));
    EXPECT_FALSE(to_pretty_string(row.value));
  }
  EXPECT_EQ(to_string(Named{"caf\xc3\xa9", {}}).value(), "{\"name\":\"caf\xc3\xa9\",\"counts\":{}}");
}

TEST(JsonFaults, AnEnumeratorMissingFromItsTableFailsTheWrite) {
  std::string out;
  auto written = write(out, static_cast<Plan>(17));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "the enum Plan has no name for the value 17");
  EXPECT_EQ(out, "");
  EXPECT_EQ(to_string(Plan::Pro).value(), "\"pro\"");
}

Value deep_lists(int depth) {
  Value deep = Array{};
  for (int i = 0; i < depth; ++i) {
    Array outer;
    outer.push_back(std::move(deep));
    deep = Value(std::move(outer));
  }
  return deep;
}

// A sibling of the tag as deep as any tree can be: read in place, never copied.
TEST(JsonFaults, ADeepSiblingOfAnInternalTagIsNeverCopied) {
  Object members;
  members.emplace_back("mode", Value("manual"));
  members.emplace_back("thresholdDb", Value(1.5));
  members.emplace_back("extra", deep_lists(300000));
  const Value tree(std::move(members));
  Gate want;
  want.value = Manual{1.5f};
  EXPECT_EQ(from_value<Gate>(tree).value(), want);
  EXPECT_EQ(from_parsed<Gate>(tree).value(), want);

  // The array form: the elements after the tag are read in place as well.
  Array items;
  items.emplace_back("manual");
  items.emplace_back(1.5);
  items.push_back(deep_lists(300000));
  const BufferedValue buffered = BufferedValue::from_json(Value(std::move(items)));
  auto r = from_buffered<Gate>(buffered);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "invalid length 2, expected 1 element in sequence");
}

// Where the tag is read by the enumeration rules, a token that is neither a string nor
// an object, and a key that is not a string, get the reader's own texts.
struct EnumTag {
  std::variant<Id, Id> value;
  static constexpr auto json_tagged() {
    return adjacently_tagged<&EnumTag::value>("EnumTag", "type", "id", {{"role"}, {"member"}}).tag_as_enumeration();
  }
};

TEST(JsonFaults, MalformedEnumerationFormsGetTheReadersTexts) {
  const struct {
    const char* doc;
    const char* error;
  } tag_rows[] = {
      {R"({"type":5,"id":"7"})", "expected value at line 1 column 9"},
      {R"({"type":null,"id":"7"})", "expected value at line 1 column 9"},
      {R"({"type":[],"id":"7"})", "expected value at line 1 column 9"},
      {R"({"type":{5:null},"id":"7"})", "key must be a string at line 1 column 10"},
      {R"({"type":{[]:null},"id":"7"})", "key must be a string at line 1 column 10"},
  };
  for (const auto& row : tag_rows) {
    auto r = from_text<EnumTag>(row.doc);
    ASSERT_FALSE(r) << row.doc;
    EXPECT_EQ(r.error().to_string(), row.error) << row.doc;
  }
  const struct {
    const char* doc;
    const char* error;
  } enum_rows[] = {
      {R"({5:null})", "key must be a string at line 1 column 2"},
      {R"({true:null})", "key must be a string at line 1 column 2"},
      {R"({})", "expected value at line 1 column 2"},
  };
  for (const auto& row : enum_rows) {
    auto r = from_text<Plan>(row.doc);
    ASSERT_FALSE(r) << row.doc;
    EXPECT_EQ(r.error().to_string(), row.error) << row.doc;
  }
}

}  // namespace
}  // namespace zun::json::test
