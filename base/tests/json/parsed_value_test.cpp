// The parsed value of the content-based decoders: the part readers, the document-order
// and canonical trees, and trees deeper than any document may be.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "test_records.h"

namespace zun::json::test {
namespace {

// Turns a result into one comparable string: "err: " plus the error text, "ok: " plus the compact
// written form, or "ok, unwritable" when writing fails. For example, `read_u32` of 4294967295
// shows as "ok: 4294967295".
template <class T>
std::string shown(const Result<T>& r) {
  if (!r) return "err: " + r.error().to_string();
  auto written = try_to_string(*r);
  return written ? "ok: " + *written : "ok, unwritable";
}

// A parse failure marks the test failed but returns a default-constructed `Value`, so the
// remaining checks of the case still run.
Value tree_of(std::string_view doc) {
  auto tree = parse_ordered(doc);
  EXPECT_TRUE(tree) << doc;
  return tree ? std::move(*tree) : Value();
}

// A name kept as a string and a payload kept whole, as an event envelope holds them.
struct Envelope {
  std::string t;
  Value d;
  static constexpr auto json_record() {
    // `d` is defaulted, so an absent payload leaves it unset instead of failing.
    return record("Envelope", field<&Envelope::t>("t"), field<&Envelope::d>("d").defaulted());
  }
};

TEST(ParsedValueTest, PartReaders) {
  // Each row holds one document and the expected text for each of the five part readers.
  struct Case {
    std::string doc;
    std::string u32, i32, u64, text, flag;
  };
  // The rows walk the integer limits: u32 takes 0 to 4294967295, i32 takes -2147483648 to
  // 2147483647 and u64 takes no negatives. A float is refused even when whole, as with 5.0, "-0"
  // reads as the float -0.0, and no type is converted to a string or a boolean.
  const std::vector<Case> cases = {
      {"4294967295", "ok: 4294967295", "err: invalid value: integer `4294967295`, expected i32", "ok: 4294967295",
       "err: invalid type: integer `4294967295`, expected a string",
       "err: invalid type: integer `4294967295`, expected a boolean"},
      {"4294967296", "err: invalid value: integer `4294967296`, expected u32",
       "err: invalid value: integer `4294967296`, expected i32", "ok: 4294967296",
       "err: invalid type: integer `4294967296`, expected a string",
       "err: invalid type: integer `4294967296`, expected a boolean"},
      {"-1", "err: invalid value: integer `-1`, expected u32", "ok: -1",
       "err: invalid value: integer `-1`, expected u64", "err: invalid type: integer `-1`, expected a string",
       "err: invalid type: integer `-1`, expected a boolean"},
      {"-2147483648", "err: invalid value: integer `-2147483648`, expected u32", "ok: -2147483648",
       "err: invalid value: integer `-2147483648`, expected u64",
       "err: invalid type: integer `-2147483648`, expected a string",
       "err: invalid type: integer `-2147483648`, expected a boolean"},
      {"2147483648", "ok: 2147483648", "err: invalid value: integer `2147483648`, expected i32", "ok: 2147483648",
       "err: invalid type: integer `2147483648`, expected a string",
       "err: invalid type: integer `2147483648`, expected a boolean"},
      {"18446744073709551615", "err: invalid value: integer `18446744073709551615`, expected u32",
       "err: invalid value: integer `18446744073709551615`, expected i32", "ok: 18446744073709551615",
       "err: invalid type: integer `18446744073709551615`, expected a string",
       "err: invalid type: integer `18446744073709551615`, expected a boolean"},
      {"5.0", "err: invalid type: floating point `5.0`, expected u32",
       "err: invalid type: floating point `5.0`, expected i32", "err: invalid type: floating point `5.0`, expected u64",
       "err: invalid type: floating point `5.0`, expected a string",
       "err: invalid type: floating point `5.0`, expected a boolean"},
      {"-0", "err: invalid type: floating point `-0.0`, expected u32",
       "err: invalid type: floating point `-0.0`, expected i32",
       "err: invalid type: floating point `-0.0`, expected u64",
       "err: invalid type: floating point `-0.0`, expected a string",
       "err: invalid type: floating point `-0.0`, expected a boolean"},
      {"1e21", "err: invalid type: floating point `1e21`, expected u32",
       "err: invalid type: floating point `1e21`, expected i32",
       "err: invalid type: floating point `1e21`, expected u64",
       "err: invalid type: floating point `1e21`, expected a string",
       "err: invalid type: floating point `1e21`, expected a boolean"},
      {R"("5")", R"(err: invalid type: string "5", expected u32)", R"(err: invalid type: string "5", expected i32)",
       R"(err: invalid type: string "5", expected u64)", R"(ok: "5")",
       R"(err: invalid type: string "5", expected a boolean)"},
      {R"("")", R"(err: invalid type: string "", expected u32)", R"(err: invalid type: string "", expected i32)",
       R"(err: invalid type: string "", expected u64)", R"(ok: "")",
       R"(err: invalid type: string "", expected a boolean)"},
      {R"("a\"b\\c\n\u0001")", R"(err: invalid type: string "a\"b\\c\n\u{1}", expected u32)",
       R"(err: invalid type: string "a\"b\\c\n\u{1}", expected i32)",
       R"(err: invalid type: string "a\"b\\c\n\u{1}", expected u64)", R"(ok: "a\"b\\c\n\u0001")",
       R"(err: invalid type: string "a\"b\\c\n\u{1}", expected a boolean)"},
      {"true", "err: invalid type: boolean `true`, expected u32", "err: invalid type: boolean `true`, expected i32",
       "err: invalid type: boolean `true`, expected u64", "err: invalid type: boolean `true`, expected a string",
       "ok: true"},
      {"null", "err: invalid type: null, expected u32", "err: invalid type: null, expected i32",
       "err: invalid type: null, expected u64", "err: invalid type: null, expected a string",
       "err: invalid type: null, expected a boolean"},
      {"[]", "err: invalid type: sequence, expected u32", "err: invalid type: sequence, expected i32",
       "err: invalid type: sequence, expected u64", "err: invalid type: sequence, expected a string",
       "err: invalid type: sequence, expected a boolean"},
      {"{}", "err: invalid type: map, expected u32", "err: invalid type: map, expected i32",
       "err: invalid type: map, expected u64", "err: invalid type: map, expected a string",
       "err: invalid type: map, expected a boolean"},
  };
  // Labels any failure below with the document of the row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const Value v = tree_of(c.doc);
    EXPECT_EQ(shown(parsed_value::read_u32(v)), c.u32);
    EXPECT_EQ(shown(parsed_value::read_i32(v)), c.i32);
    EXPECT_EQ(shown(parsed_value::read_u64(v)), c.u64);
    EXPECT_EQ(shown(parsed_value::read_string(v)), c.text);
    EXPECT_EQ(shown(parsed_value::read_bool(v)), c.flag);
  }
}

TEST(ParsedValueTest, OptionsAndLists) {
  struct Case {
    std::string doc;
    std::string option, list;
  };
  // An `Id` reads only from a decimal string, so the integer 7 is refused. Null reads as an empty
  // option, and a list accepts "+2" and "003", writing them back as "2" and "3".
  const std::vector<Case> cases = {
      {"null", "ok: null", "err: invalid type: null, expected a sequence"},
      {R"("7")", R"(ok: "7")", R"(err: invalid type: string "7", expected a sequence)"},
      {"7", "err: invalid type: integer `7`, expected an unsigned 64-bit integer as a decimal string",
       "err: invalid type: integer `7`, expected a sequence"},
      {"{}", "err: invalid type: map, expected an unsigned 64-bit integer as a decimal string",
       "err: invalid type: map, expected a sequence"},
      {"[]", "err: invalid type: sequence, expected an unsigned 64-bit integer as a decimal string", "ok: []"},
      {R"(["1","+2","003"])", "err: invalid type: sequence, expected an unsigned 64-bit integer as a decimal string",
       R"(ok: ["1","2","3"])"},
      // The first bad element ends the read with its own failure, nothing added.
      {R"(["1",2,"x"])", "err: invalid type: sequence, expected an unsigned 64-bit integer as a decimal string",
       "err: invalid type: integer `2`, expected an unsigned 64-bit integer as a decimal string"},
      {R"(["1",null])", "err: invalid type: sequence, expected an unsigned 64-bit integer as a decimal string",
       "err: invalid type: null, expected an unsigned 64-bit integer as a decimal string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const Value v = tree_of(c.doc);
    EXPECT_EQ(shown(parsed_value::read_option<Id>(v)), c.option);
    EXPECT_EQ(shown(parsed_value::read_list<Id>(v)), c.list);
  }
  // Platform-like names outside the list read as the catch-all, element by element.
  EXPECT_EQ(shown(parsed_value::read_list<Os>(tree_of(R"(["windows","beos",{"plan9":{}}])"))),
            R"(ok: ["windows","unknown","unknown"])");
  // The one-key object form of an enumeration reads by its key.
  EXPECT_EQ(shown(parsed_value::read_parsed<Status>(tree_of(R"({"idle":{}})"))), R"(ok: "idle")");
}

TEST(ParsedValueTest, DocumentOrderAndCanonicalTrees) {
  // Holds a duplicate "b" at the top, a duplicate "y" in an object inside an array, and an empty
  // key.
  const std::string doc = R"({"b":1,"a":{"z":[{"y":1,"x":2,"y":3}],"c":null},"b":2,"":0})";
  auto ordered = parse_ordered(doc);
  ASSERT_TRUE(ordered);
  // The document-order tree keeps every member, duplicates included, and writes back the exact
  // input.
  EXPECT_EQ(to_string(*ordered), doc);
  canonicalize(*ordered);
  // Canonical form sorts keys at every level, arrays included, and keeps the last of each
  // duplicate. The empty key sorts first, b keeps 2 and y keeps 3.
  EXPECT_EQ(to_string(*ordered), R"({"":0,"a":{"c":null,"z":[{"x":2,"y":3}]},"b":2})");
  EXPECT_EQ(*ordered, *parse(doc));
  // Same syntax errors as parse.
  EXPECT_EQ(parse_ordered(R"({"a":1,})").error().to_string(), parse(R"({"a":1,})").error().to_string());
  // Column 5 is the position of the `x` after the closed array.
  EXPECT_EQ(parse_ordered("[1] x").error().to_string(), "trailing characters at line 1 column 5");

  // A kept value is canonical on every road, like the text reader's tree.
  const std::string envelope = R"({"d":{"b":[{"q":1,"p":2}],"a":1,"b":3},"t":"x"})";
  const auto from_tree = from_parsed<Envelope>(tree_of(envelope));
  const auto from_doc = from_text<Envelope>(envelope);
  ASSERT_TRUE(from_tree);
  ASSERT_TRUE(from_doc);
  EXPECT_EQ(to_string(from_tree->d), R"({"a":1,"b":3})");
  EXPECT_EQ(from_tree->d, from_doc->d);
  // The buffered road must give the same payload as the text and parsed roads.
  EXPECT_EQ(from_buffered<Envelope>(*from_text<BufferedValue>(envelope))->d, from_doc->d);
  // In document order a repeated field fails, whatever its value.
  EXPECT_EQ(from_parsed<Envelope>(tree_of(R"({"t":"x","d":1,"t":5})")).error().to_string(), "duplicate field `t`");
  EXPECT_EQ(from_parsed<Envelope>(tree_of(R"({"d":1})")).error().to_string(), "missing field `t`");
  // The array form fills fields by position; with one element, `d` keeps its default.
  EXPECT_TRUE(from_parsed<Envelope>(tree_of(R"(["x"])"))->d.is_null());
  // The record has two fields, so three elements are refused.
  EXPECT_EQ(from_parsed<Envelope>(tree_of(R"(["x",1,2])")).error().to_string(),
            "invalid length 3, expected 2 elements in sequence");
}

// The innermost empty array counts as level 1, so `nested_lists(3)` is [[[]]]. It is built in a
// loop, so any depth can be made without recursion.
Value nested_lists(int depth) {
  Value v = Value(Array{});
  for (int i = 1; i < depth; ++i) {
    Array outer;
    outer.push_back(std::move(v));
    v = Value(std::move(outer));
  }
  return v;
}

// Each level puts "k" before "a", so canonicalizing must reorder every level; the innermost value
// is an empty object.
Value nested_maps(int depth) {
  Value v = Value(Object{});
  for (int i = 1; i < depth; ++i) {
    Object outer;
    outer.emplace_back("k", std::move(v));
    outer.emplace_back("a", Value(1));
    v = Value(std::move(outer));
  }
  return v;
}

TEST(ParsedValueTest, DepthIsCappedLikeText) {
  using L = std::vector<Value>;
  const auto nest = [](int n) {
    // `nest(n)` is n opening brackets followed by n closing ones.
    return std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']');
  };
  EXPECT_TRUE(from_parsed<L>(tree_of(nest(127))));
  EXPECT_TRUE(from_parsed<Value>(tree_of(nest(127))));
  // The 128th bracket, at column 128, is the first level over the cap.
  EXPECT_EQ(parse_ordered(nest(128)).error().to_string(), "recursion limit exceeded at line 1 column 128");
  // Built in memory, deeper than any document: refused at the same depth.
  EXPECT_EQ(from_parsed<L>(nested_lists(128)).error().to_string(), "recursion limit exceeded");
  EXPECT_TRUE(from_parsed<L>(nested_lists(127)));
  EXPECT_EQ(from_value<Value>(nested_lists(128)).error().to_string(), "recursion limit exceeded");
  EXPECT_EQ(from_buffered<BufferedValue>(BufferedValue::from_json(nested_lists(128))).error().to_string(),
            "recursion limit exceeded");
}

TEST(ParsedValueTest, VeryDeepTreesNeitherCrashNorRecurse) {
  constexpr int kDeep = 300000;
  {
    const Value lists = nested_lists(kDeep);
    // The array form reads the first element as `t`, and that element is a list, so the read fails
    // at once instead of descending.
    EXPECT_EQ(from_parsed<Envelope>(lists).error().to_string(), "invalid type: sequence, expected a string");
    Object envelope;
    envelope.emplace_back("t", Value("x"));
    envelope.emplace_back("d", nested_lists(kDeep));
    // `d` keeps a whole `Value`, so reading it descends until the cap.
    EXPECT_EQ(from_parsed<Envelope>(Value(std::move(envelope))).error().to_string(), "recursion limit exceeded");
    EXPECT_EQ(from_parsed<std::vector<Value>>(lists).error().to_string(), "recursion limit exceeded");
    EXPECT_EQ(from_parsed<Value>(lists).error().to_string(), "recursion limit exceeded");
  }
  Value maps = nested_maps(kDeep);
  // Canonicalizing 300000 levels must not overflow the stack.
  canonicalize(maps);
  ASSERT_TRUE(maps.as_object());
  // After sorting, "a" comes before "k" at the top.
  EXPECT_EQ(maps.as_object()->front().first, "a");
  // Only top-level members are looked at before `id` is found missing, so the deep "k" is never
  // read.
  EXPECT_EQ(from_parsed<MessageDelete>(maps).error().to_string(), "missing field `id`");
  // Released here, at the end of scope, without deep recursion.
}

}  // namespace
}  // namespace zun::json::test
