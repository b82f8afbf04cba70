// One table of documents, each read through every input kind: JSON text, JSON bytes,
// a parsed tree, a buffered value and the document-order parsed value of the
// content-based decoders. Text and bytes must agree exactly; the parsed inputs give
// the same message without the position, except where a row states the difference
// (surplus array elements, enumeration edges, repeated keys).

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "base/secret.h"
#include "test_records.h"

namespace zun::json::test {
namespace {

// Text and Bytes decode the document directly; Tree decodes a Value from parse; Buffered wraps
// that same tree; Parsed decodes the tree from parse_ordered, which keeps members in document
// order.
enum class Input { Text, Bytes, Tree, Buffered, Parsed };

// Returns "err: " plus the error, "ok: " plus the value written back as JSON, or "ok, unwritable:
// " when reading worked but writing failed, so each row checks what was read and also how it
// writes back, with defaults filled in and never-written fields left out.
template <class T>
std::string outcome(const Result<T>& r) {
  if (!r) return "err: " + r.error().to_string();
  auto written = try_to_string(*r);
  return written ? "ok: " + *written : "ok, unwritable: " + written.error().to_string();
}

// For the three tree inputs, a parse failure is returned as the parser's own message with its
// position, and decoding is not attempted.
template <class T>
std::string read_via(Input input, std::string_view doc) {
  switch (input) {
    case Input::Text:
      return outcome(from_text<T>(doc));
    case Input::Bytes: {
      // The text's bytes are taken as they are, so Bytes must give exactly the same outcome string
      // as Text.
      const auto* p = reinterpret_cast<const std::byte*>(doc.data());
      return outcome(from_bytes<T>(std::span<const std::byte>(p, doc.size())));
    }
    case Input::Tree: {
      auto tree = parse(doc);
      if (!tree) return "err: " + tree.error().to_string();
      return outcome(from_value<T>(*tree));
    }
    case Input::Buffered: {
      auto tree = parse(doc);
      if (!tree) return "err: " + tree.error().to_string();
      // The tree is moved into the buffered value, so Buffered differs from Tree only in the form
      // it reads, not in the content.
      return outcome(from_buffered<T>(BufferedValue::from_json(std::move(*tree))));
    }
    case Input::Parsed: {
      auto tree = parse_ordered(doc);
      if (!tree) return "err: " + tree.error().to_string();
      return outcome(from_parsed<T>(*tree));
    }
  }
  // Reached only for a value outside the five enumerators; the empty string matches no row.
  return {};
}

std::string strip_position(const std::string& s) {
  const auto at = s.rfind(" at line ");
  return at == std::string::npos ? s : s.substr(0, at);
}

// Holds one expectation per input kind; the "same" defaults chain from one to the next, so a row
// spells out only the inputs that differ.
struct Row {
  std::string_view doc;
  std::string text;               // text and bytes, with position
  std::string tree = "same";      // "same": text without the position
  std::string buffered = "same";  // "same": as the tree
  std::string parsed = "same";    // "same": as the buffered value
};

template <class T>
void check_rows(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    // Only the first 200 characters are traced, so a failure names its row without printing the
    // long nested documents in full.
    SCOPED_TRACE(std::string(row.doc.substr(0, 200)));
    // A document that does not parse fails the tree inputs with the parser's message.
    const bool parses = parse(row.doc).has_value();
    const std::string tree = row.tree != "same" ? row.tree : parses ? strip_position(row.text) : row.text;
    // An override in tree flows on to buffered and parsed unless they override it too, as in the
    // duplicate-key rows where buffered copies the tree's success and parsed gives its own error.
    const std::string buffered = row.buffered != "same" ? row.buffered : tree;
    const std::string parsed = row.parsed != "same" ? row.parsed : buffered;
    EXPECT_EQ(read_via<T>(Input::Text, row.doc), row.text);
    EXPECT_EQ(read_via<T>(Input::Bytes, row.doc), row.text);
    EXPECT_EQ(read_via<T>(Input::Tree, row.doc), tree);
    EXPECT_EQ(read_via<T>(Input::Buffered, row.doc), buffered);
    EXPECT_EQ(read_via<T>(Input::Parsed, row.doc), parsed);
  }
}

// The written form of a User with only id and username read: the optional fields come out as null
// and bot as false, which rows expect after shorter inputs.
constexpr std::string_view kAnn =
    R"({"id":"1","username":"ann","displayName":null,"avatar":null,"banner":null,"bio":null,"bot":false})";

// Unknown keys with nested arrays are skipped, and the absent creatorId is written back as null; a
// two-element array is refused against the four-element struct form.
TEST(ConformanceTest, BotRows) {
  const std::string user = R"({"id":"7","username":"ann"})";
  const std::string bot_ok =
      R"({"user":{"id":"7","username":"ann","displayName":null,"avatar":null,"banner":null,"bio":null,"bot":false},"guildId":"1","creatorId":null,"createdAt":5})";
  const std::string with_extra =
      R"({"user":)" + user + R"(,"guildId":"1","creatorId":null,"createdAt":5,"extra":[[1,[2,{"a":[]}]],[]]})";
  // guildId is given twice: text reports the duplicate at column 59, the tree keeps the last value
  // "2" and succeeds, buffered follows the tree, and the document-order input reports the
  // duplicate without a position.
  const std::string twice = R"({"user":)" + user + R"(,"guildId":"1","guildId":"2","createdAt":5})";
  check_rows<Bot>({
      {with_extra, "ok: " + bot_ok},
      {twice, "err: duplicate field `guildId` at line 1 column 59",
       // A parsed tree keeps the last of repeated keys; the document-order one keeps both.
       R"(ok: {"user":{"id":"7","username":"ann","displayName":null,"avatar":null,"banner":null,"bio":null,"bot":false},"guildId":"2","creatorId":null,"createdAt":5})",
       "same", "err: duplicate field `guildId`"},
      {R"({"guildId":"1","createdAt":5})", "err: missing field `user` at line 1 column 29"},
      {R"({"user":null,"guildId":"1","createdAt":5})",
       "err: invalid type: null, expected struct User at line 1 column 12"},
      {R"(["x"])", "err: invalid type: string \"x\", expected struct User at line 1 column 4"},
      {R"([)" + user + R"(,"1"])", "err: invalid length 2, expected struct Bot with 4 elements at line 1 column 33"},
      {"5", "err: invalid type: integer `5`, expected struct Bot at line 1 column 1"},
  });
}

// Array forms of six or seven elements both read, so bot may be left off at the end; five or zero
// elements are refused, with the length stated as 7. Keys are case sensitive, so "Id" is skipped
// as unknown and "id" gives "2". A trailing space is accepted, but a form feed, a second value or
// a comma after the document counts as trailing characters. Empty input is placed at column 0,
// three spaces at column 3.
TEST(ConformanceTest, UserRows) {
  check_rows<User>({
      {R"({"id":"1","username":"ann"})", std::string("ok: ") + std::string(kAnn)},
      {R"(["1","ann",null,null,null,null])", std::string("ok: ") + std::string(kAnn)},
      {R"(["1","ann",null,null,null,null,false])", std::string("ok: ") + std::string(kAnn)},
      {R"(["1","ann",null,null,null])",
       "err: invalid length 5, expected struct User with 7 elements at line 1 column 26"},
      {R"([])", "err: invalid length 0, expected struct User with 7 elements at line 1 column 2"},
      {R"(["1","ann",null,null,null,null,true,null])", "err: trailing characters at line 1 column 37",
       "err: invalid length 8, expected fewer elements in array",
       "err: invalid length 8, expected 7 elements in sequence"},
      {R"(["1","ann",null,null,null,null,true,])", "err: trailing comma at line 1 column 37"},
      {R"({"id":"1","username":"ann",})", "err: trailing comma at line 1 column 28"},
      {R"({"id":"1","username":5})", "err: invalid type: integer `5`, expected a string at line 1 column 22"},
      {R"({"id":"1","username":"ann","bot":null})", "err: invalid type: null, expected a boolean at line 1 column 37"},
      {R"({"Id":"1","id":"2","username":"ann"})",
       R"(ok: {"id":"2","username":"ann","displayName":null,"avatar":null,"banner":null,"bio":null,"bot":false})"},
      {"{\n  \"id\": \"1\",\n  \"bio\": null\n}", "err: missing field `username` at line 4 column 1"},
      {R"({})", "err: missing field `id` at line 1 column 2"},
      {R"({"username":"ann","id":"1"} )", std::string("ok: ") + std::string(kAnn)},
      {"{\"id\":\"1\",\"username\":\"ann\"}\f", "err: trailing characters at line 1 column 28"},
      {R"({"id":"1","username":"ann"}{})", "err: trailing characters at line 1 column 28"},
      {R"({"id":"1","username":"ann"},)", "err: trailing characters at line 1 column 28"},
      {"", "err: EOF while parsing a value at line 1 column 0"},
      {"   ", "err: EOF while parsing a value at line 1 column 3"},
      {R"({"id":"1","username":"a\u00e9\ud83d\ude00"})",
       "ok: {\"id\":\"1\",\"username\":\"a\xc3\xa9\xf0\x9f\x98\x80\",\"displayName\":null,\"avatar\":null,\"banner\":null,\"bio\":null,\"bot\":false}"},
  });
}

TEST(ConformanceTest, UnknownKeysAndDepth) {
  // The prefix up to "extra": is 35 characters and the object is itself one level, so the 127th
  // '[' at column 35 + 127 = 162 is the 128th level, where the tree inputs fail.
  std::string deep = R"({"id":"1","username":"ann","extra":)";
  deep += std::string(500, '[') + std::string(500, ']') + "}";
  // 127 levels of lists read; the 128th opening fails.
  auto nest = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  // Two levels of nested lists into a matching type read with no trouble.
  EXPECT_TRUE(from_text<std::vector<std::vector<int>>>("[[]]"));
  // Skipping spends no depth; a tree of the same document cannot be built.
  check_rows<User>(
      {{deep, std::string("ok: ") + std::string(kAnn), "err: recursion limit exceeded at line 1 column 162",
        "err: recursion limit exceeded at line 1 column 162"}});
  using L = std::vector<Value>;
  EXPECT_TRUE(from_text<L>(nest(127)));
  // Column 128 is the 128th '['.
  EXPECT_EQ(from_text<L>(nest(128)).error().to_string(), "recursion limit exceeded at line 1 column 128");
  // parse stops at the same depth and position, so the tree inputs share this limit.
  EXPECT_EQ(parse(nest(128)).error().to_string(), "recursion limit exceeded at line 1 column 128");
  // Unknown keys may repeat; skipped values are checked for syntax.
  check_rows<MessageDelete>({
      {R"({"x":1,"x":{"y":[1,2,{"z":"\u0041"}]},"id":"1","channelId":"2"})", R"(ok: {"id":"1","channelId":"2"})"},
      {R"({"x":[1,2,],"id":"1","channelId":"2"})", "err: trailing comma at line 1 column 11"},
      {R"({"x":{"a" 1},"id":"1","channelId":"2"})", "err: expected `:` at line 1 column 11"},
      {R"({"x":tru,"id":"1","channelId":"2"})", "err: expected ident at line 1 column 9"},
      {"{\"x\":\"a\x01\",\"id\":\"1\",\"channelId\":\"2\"}",
       "err: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
  });
}

// Each value is read as an Id through every path and through read_decimal_u64 directly, and all of
// them are held to one expectation string. A leading '+' and leading zeros are accepted and
// normalized ("007" → "7"); 18446744073709551615, which is 2^64 − 1, is the largest accepted, and
// one more is refused. A lone sign, an empty string, spaces, a decimal point or hex are refused by
// value; non-string JSON is refused by type.
TEST(ConformanceTest, IdentifierRows) {
  struct IdRow {
    std::string json;
    std::string expect;
  };
  const std::vector<IdRow> ids = {
      {"\"0\"", "ok: \"0\""},
      {"\"+123\"", "ok: \"123\""},
      {"\"007\"", "ok: \"7\""},
      {"\"00000000000000042\"", "ok: \"42\""},
      {"\"18446744073709551615\"", "ok: \"18446744073709551615\""},
      {"\"18446744073709551616\"",
       "err: invalid value: string \"18446744073709551616\", expected an unsigned 64-bit integer as a decimal string"},
      {"\"99999999999999999999\"",
       "err: invalid value: string \"99999999999999999999\", expected an unsigned 64-bit integer as a decimal string"},
      {"\"-1\"", "err: invalid value: string \"-1\", expected an unsigned 64-bit integer as a decimal string"},
      {"\"-5\"", "err: invalid value: string \"-5\", expected an unsigned 64-bit integer as a decimal string"},
      {"\"+\"", "err: invalid value: string \"+\", expected an unsigned 64-bit integer as a decimal string"},
      {"\"-\"", "err: invalid value: string \"-\", expected an unsigned 64-bit integer as a decimal string"},
      {"\"\"", "err: invalid value: string \"\", expected an unsigned 64-bit integer as a decimal string"},
      {"\" 5\"", "err: invalid value: string \" 5\", expected an unsigned 64-bit integer as a decimal string"},
      {"\"5 \"", "err: invalid value: string \"5 \", expected an unsigned 64-bit integer as a decimal string"},
      {"\"5.0\"", "err: invalid value: string \"5.0\", expected an unsigned 64-bit integer as a decimal string"},
      {"\"0x10\"", "err: invalid value: string \"0x10\", expected an unsigned 64-bit integer as a decimal string"},
      {"\"++5\"", "err: invalid value: string \"++5\", expected an unsigned 64-bit integer as a decimal string"},
      {"123", "err: invalid type: integer `123`, expected an unsigned 64-bit integer as a decimal string"},
      {"null", "err: invalid type: null, expected an unsigned 64-bit integer as a decimal string"},
      {"true", "err: invalid type: boolean `true`, expected an unsigned 64-bit integer as a decimal string"},
  };
  for (const auto& [json, expect] : ids) {
    SCOPED_TRACE(json);
    const std::string doc = R"({"id":)" + json + "}";
    // Reading as optional<Id> lets "null" succeed as "ok: null"; every other row must match the
    // expectation once the position is removed.
    const std::string text = outcome(from_text<std::optional<Id>>(json));
    EXPECT_EQ(strip_position(text), json == "null" ? "ok: null" : expect);
    auto tree = parse(json);
    // Every json here is well-formed, so parse must succeed and any error comes from the Id rules.
    ASSERT_TRUE(tree);
    EXPECT_EQ(outcome(from_value<Id>(*tree)), expect);
    EXPECT_EQ(outcome(from_buffered<Id>(BufferedValue::from_json(*tree))), expect);
    // The tree from parse is used here as well; a lone scalar has no members whose order the two
    // parsers could disagree on.
    EXPECT_EQ(outcome(from_parsed<Id>(*tree)), expect);
    const auto direct = parsed_value::read_decimal_u64(*tree);
    // The direct result is formatted the way outcome writes an Id, e.g. 7 becomes ok: "7", so one
    // expectation string serves both.
    EXPECT_EQ(direct ? "ok: \"" + std::to_string(*direct) + "\"" : "err: " + direct.error().to_string(), expect);
    if (expect.starts_with("err")) {
      // From text the position of the value's last byte follows.
      EXPECT_EQ(outcome(from_text<Id>(json)), expect + " at line 1 column " + std::to_string(json.size()));
    }
  }
}

// Integers are checked against each width, e.g. u16 takes 65535 and refuses 65536. A float literal
// never reads into an integer field, even 1.0, and 1e2 is reported as 100.0. A u64 above 2^64 − 1
// becomes the float 1.8446744073709552e19, so it is refused by type, and -0 is a float as well.
// f32 takes 3.4e38 but refuses 1e39 and -3.5e38 by value, and 1e-400 reads as 0.0 in f64. Syntax
// errors, including 1e400, come from the parser, so every input repeats them with their position.
TEST(ConformanceTest, IntegerAndFloatKinds) {
  check_rows<Scalars>({
      {R"({"u16":65535})", R"(ok: {"u16":65535})"},
      {R"({"u16":65536})", "err: invalid value: integer `65536`, expected u16 at line 1 column 12"},
      {R"({"u16":1.0})", "err: invalid type: floating point `1.0`, expected u16 at line 1 column 10"},
      {R"({"u16":"5"})", "err: invalid type: string \"5\", expected u16 at line 1 column 10"},
      {R"({"u32":4294967295})", R"(ok: {"u32":4294967295})"},
      {R"({"u32":4294967296})", "err: invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
      {R"({"u32":-1})", "err: invalid value: integer `-1`, expected u32 at line 1 column 9"},
      {R"({"u32":1e2})", "err: invalid type: floating point `100.0`, expected u32 at line 1 column 10"},
      {R"({"u64":18446744073709551615})", R"(ok: {"u64":18446744073709551615})"},
      {R"({"u64":18446744073709551616})",
       "err: invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 27"},
      {R"({"u64":-0})", "err: invalid type: floating point `-0.0`, expected u64 at line 1 column 9"},
      {R"({"u64":-1})", "err: invalid value: integer `-1`, expected u64 at line 1 column 9"},
      {R"({"i32":-2147483648})", R"(ok: {"i32":-2147483648})"},
      {R"({"i32":2147483648})", "err: invalid value: integer `2147483648`, expected i32 at line 1 column 17"},
      {R"({"i32":-2147483649})", "err: invalid value: integer `-2147483649`, expected i32 at line 1 column 18"},
      {R"({"f32":5})", R"(ok: {"f32":5.0})"},
      {R"({"f32":-40.25})", R"(ok: {"f32":-40.25})"},
      {R"({"f32":0.1})", R"(ok: {"f32":0.1})"},
      {R"({"f32":"1"})", "err: invalid type: string \"1\", expected f32 at line 1 column 10"},
      {R"({"f32":1e39})", "err: invalid value: floating point `1e39`, expected f32 at line 1 column 11"},
      {R"({"f32":-3.5e38})", "err: invalid value: floating point `-3.5e38`, expected f32 at line 1 column 14"},
      {R"({"f32":3.4e38})", R"(ok: {"f32":3.4e+38})"},
      {R"({"f64":1e300})", R"(ok: {"f64":1e+300})"},
      {R"({"f64":1e400})", "err: number out of range at line 1 column 12",
       "err: number out of range at line 1 column 12"},
      {R"({"f64":1e-400})", R"(ok: {"f64":0.0})"},
      {R"({"f64":01})", "err: invalid number at line 1 column 9", "err: invalid number at line 1 column 9"},
      {R"({"f64":1.})", "err: invalid number at line 1 column 10", "err: invalid number at line 1 column 10"},
      {R"({"f64":-})", "err: invalid number at line 1 column 9", "err: invalid number at line 1 column 9"},
      {R"({"text":"a\qb"})", "err: invalid escape at line 1 column 12", "err: invalid escape at line 1 column 12"},
      {R"({"text":"\ud800"})", "err: unexpected end of hex escape at line 1 column 15",
       "err: unexpected end of hex escape at line 1 column 15"},
      {R"({"text":"\udc00"})", "err: lone leading surrogate in hex escape at line 1 column 15",
       "err: lone leading surrogate in hex escape at line 1 column 15"},
      {"{\"text\":\"\xff\"}", "err: invalid unicode code point at line 1 column 11",
       "err: invalid unicode code point at line 1 column 11"},
      {"{\"text\":\"abc", "err: EOF while parsing a string at line 1 column 12",
       "err: EOF while parsing a string at line 1 column 12"},
      {R"({"flag":tru})", "err: expected ident at line 1 column 12", "err: expected ident at line 1 column 12"},
      {R"({"flag":1})", "err: invalid type: integer `1`, expected a boolean at line 1 column 9"},
      {R"({"ids":[]})", R"(ok: {"ids":[]})"},
      {R"({"ids":["1","x"]})",
       "err: invalid value: string \"x\", expected an unsigned 64-bit integer as a decimal string at line 1 column 15"},
      {R"({"ids":{}})", "err: invalid type: map, expected a sequence at line 1 column 7"},
      {R"({"u16":1 "u32":2})", "err: expected `,` or `}` at line 1 column 10",
       "err: expected `,` or `}` at line 1 column 10"},
      {R"({"u16":1)", "err: EOF while parsing an object at line 1 column 8",
       "err: EOF while parsing an object at line 1 column 8"},
      {R"({5:1})", "err: key must be a string at line 1 column 2", "err: key must be a string at line 1 column 2"},
  });
  // A list that is not optional refuses null.
  EXPECT_EQ(from_text<std::vector<Id>>("null").error().to_string(),
            "invalid type: null, expected a sequence at line 1 column 4");
  // A default Value is null; with no text behind it, the tree error carries no position.
  EXPECT_EQ(from_value<std::vector<Id>>(Value()).error().to_string(), "invalid type: null, expected a sequence");
  // An empty array reads as an empty list, unlike null.
  EXPECT_TRUE(from_text<std::vector<Id>>("[]")->empty());
}

// A unit variant reads from a string or from a one-key map whose content is null, and variant
// names are case sensitive. For an empty map, a two-key map or a value that is neither string nor
// map, text says "expected value" with a position, while the trees name the shape they wanted. A
// null plan writes back as an absent plan. An unknown kind such as "forum" reads as "unknown" in
// both forms, but its content must still be unit; parsed alone accepts {} as unit content.
TEST(ConformanceTest, EnumerationRows) {
  const std::string unknown_plan =
      "unknown variant `gold`, expected one of `free`, `standard`, `pro`, `community`, `internal`";
  check_rows<Scalars>({
      {R"({"plan":"pro"})", R"(ok: {"plan":"pro"})"},
      {R"({"plan":{"pro":null}})", R"(ok: {"plan":"pro"})"},
      {R"({"plan":{"pro":1}})", "err: invalid type: integer `1`, expected unit at line 1 column 16"},
      {R"({"plan":"gold"})", "err: " + unknown_plan + " at line 1 column 14"},
      {R"({"plan":"Pro"})",
       "err: unknown variant `Pro`, expected one of `free`, `standard`, `pro`, `community`, `internal` at line 1 column 13"},
      {R"({"plan":{"gold":null}})", "err: " + unknown_plan + " at line 1 column 15"},
      {R"({"plan":{}})", "err: expected value at line 1 column 10",
       "err: invalid value: map, expected map with a single key"},
      {R"({"plan":{"free":null,"pro":null}})", "err: expected value at line 1 column 20",
       "err: invalid value: map, expected map with a single key"},
      {R"({"plan":3})", "err: expected value at line 1 column 9",
       "err: invalid type: integer `3`, expected string or map"},
      {R"({"plan":null})", R"(ok: {})"},
      {R"({"plan":{"pro":{}}})", "err: invalid type: map, expected unit at line 1 column 15",
       "err: invalid type: map, expected unit", R"(ok: {"plan":"pro"})"},
      {R"({"kind":"forum"})", R"(ok: {"kind":"unknown"})"},
      {R"({"kind":{"forum":null}})", R"(ok: {"kind":"unknown"})"},
      {R"({"kind":{"forum":1}})", "err: invalid type: integer `1`, expected unit at line 1 column 18"},
  });
  // A two-variant enumeration lists its names joined by "or" rather than "one of".
  EXPECT_EQ(from_text<Side>("\"x\"").error().message, "unknown variant `x`, expected `role` or `member`");
  // debug_string gives the enumerator's name as written in code, capitalized, not the JSON name
  // "community".
  EXPECT_EQ(debug_string(Plan::Community), "Community");
}

TEST(ConformanceTest, ArrayFormLengths) {
  // The eleven-element array reads into the twelve-element form; the shorter arrays are refused
  // with the lengths the rows state.
  check_rows<VoiceState>({
      {R"(["1","2",null,false,false])",
       "err: invalid length 10, expected struct VoiceState with 12 elements at line 1 column 26"},
      {R"(["1","2",null])", "err: invalid length 10, expected struct VoiceState with 12 elements at line 1 column 14"},
      {R"(["1","2",null,true,false,false,false,false,["3"],false,null])",
       R"(ok: {"guildId":"1","userId":"2","channelId":null,"selfMute":true,"selfDeaf":false,"serverMute":false,"serverDeaf":false,"streaming":false,"watching":["3"],"away":false,"movedBy":null})"},
      {R"(["1","2"])", "err: invalid length 2, expected struct VoiceState with 12 elements at line 1 column 9"},
  });
  // Exactly two elements are wanted: a third gives a different message for each input kind, and a
  // bad second element is placed at column 8, where its string ends.
  check_rows<MessageDelete>({
      {R"(["1","2"])", R"(ok: {"id":"1","channelId":"2"})"},
      {R"(["1"])", "err: invalid length 1, expected struct MessageDelete with 2 elements at line 1 column 5"},
      {R"(["1","2","3"])", "err: trailing characters at line 1 column 10",
       "err: invalid length 3, expected fewer elements in array",
       "err: invalid length 3, expected 2 elements in sequence"},
      {R"(["1","x","3"])",
       "err: invalid value: string \"x\", expected an unsigned 64-bit integer as a decimal string at line 1 column 8"},
      {"true", "err: invalid type: boolean `true`, expected struct MessageDelete at line 1 column 4"},
      {"null", "err: invalid type: null, expected struct MessageDelete at line 1 column 4"},
  });
}

TEST(ConformanceTest, PresenceAndWriteRules) {
  // Absent level and retries come back as "standard" and 3, and note is written as null even when
  // absent. limit, tags and pinned are left out when absent or null, while topic is written when
  // given, even as null. tags and pinned refuse null; a null level fails in text with "expected
  // value" and in the trees with "expected string or map". Arrays of six or eight elements read.
  check_rows<Rules>({
      {R"({"name":"a"})", R"(ok: {"name":"a","note":null,"level":"standard","retries":3})"},
      {R"({"name":"a","note":null,"limit":null,"topic":null})",
       R"(ok: {"name":"a","note":null,"topic":null,"level":"standard","retries":3})"},
      {R"({"name":"a","note":"n","limit":4,"tags":["x"],"pinned":true,"topic":"t","level":"off","retries":0})",
       R"(ok: {"name":"a","note":"n","limit":4,"tags":["x"],"pinned":true,"topic":"t","level":"off","retries":0})"},
      {R"({"name":"a","tags":null})", "err: invalid type: null, expected a sequence at line 1 column 23"},
      {R"({"name":"a","pinned":null})", "err: invalid type: null, expected a boolean at line 1 column 25"},
      {R"({"name":"a","level":null})", "err: expected value at line 1 column 21",
       "err: invalid type: null, expected string or map"},
      {R"(["a"])", "err: invalid length 1, expected struct Rules with 8 elements at line 1 column 5"},
      // The three-state key is not defaulted, so its position must be there.
      {R"(["a",null])", "err: invalid length 5, expected struct Rules with 8 elements at line 1 column 10"},
      {R"(["a",null,7,[],false,null])",
       R"(ok: {"name":"a","note":null,"limit":7,"topic":null,"level":"standard","retries":3})"},
      {R"(["a",null,7,[],false,null,"strong",1])",
       R"(ok: {"name":"a","note":null,"limit":7,"topic":null,"level":"strong","retries":1})"},
      {R"({"name":"a","note":"x","note":"y"})", "err: duplicate field `note` at line 1 column 29",
       R"(ok: {"name":"a","note":"y","level":"standard","retries":3})", "same", "err: duplicate field `note`"},
  });
}

// Read only: the token and the hint are read like any key but never written.
struct Login {
  std::string user;
  // The token is read as a plain string, so a number is refused with "expected a string".
  Secret<std::string> token;
  std::optional<std::string> hint;
  // The token is required but never written; the hint may be absent and is never written either,
  // so a read Login writes back only its user.
  static constexpr auto json_record() {
    return record("Login", field<&Login::user>("user"), field<&Login::token>("token").never_written(),
                  field<&Login::hint>("hint").defaulted().never_written());
  }
};

TEST(ConformanceTest, NeverWrittenRows) {
  // Two array elements are enough, since the hint is defaulted; a repeated token follows the usual
  // duplicate rules even though it is never written.
  check_rows<Login>({
      {R"({"user":"a","token":"s","hint":"h"})", R"(ok: {"user":"a"})"},
      {R"(["a","s"])", R"(ok: {"user":"a"})"},
      {R"({"user":"a"})", "err: missing field `token` at line 1 column 12"},
      {R"({"user":"a","token":1})", "err: invalid type: integer `1`, expected a string at line 1 column 21"},
      {R"({"user":"a","token":"s","token":"t"})", "err: duplicate field `token` at line 1 column 31",
       R"(ok: {"user":"a"})", "same", "err: duplicate field `token`"},
  });
}

// Null reads as the default where the type alone refuses it.
struct Mixer {
  // A null or missing gate reads as its default, which writes as {"mode":"auto"}.
  Gate gate;
  // The initializer 5 is not what a missing or null level reads as: the factory in json_record
  // gives 7, as the rows show.
  std::uint32_t level = 5;
  // Defaulted without null_as_default: a missing plain gives 1, but a null plain is refused as a
  // u32.
  std::uint32_t plain = 1;
  static constexpr auto json_record() {
    return record("Mixer", field<&Mixer::gate>("gate").defaulted().null_as_default(),
                  field<&Mixer::level>("level").defaulted([] { return std::uint32_t{7}; }).null_as_default(),
                  field<&Mixer::plain>("plain").defaulted());
  }
};

TEST(ConformanceTest, NullAsDefaultRows) {
  // In the array form, null_as_default applies by position too: [null,null,4] gives the default
  // gate, level 7 and plain 4.
  check_rows<Mixer>({
      {R"({"gate":null,"level":null})", R"(ok: {"gate":{"mode":"auto"},"level":7,"plain":1})"},
      {R"({"gate":{"mode":"pushToTalk","releaseMs":3},"level":2})",
       R"(ok: {"gate":{"mode":"pushToTalk","releaseMs":3},"level":2,"plain":1})"},
      {R"([null,null,4])", R"(ok: {"gate":{"mode":"auto"},"level":7,"plain":4})"},
      {R"({"gate":nul})", "err: expected ident at line 1 column 12"},
      {R"({"plain":null})", "err: invalid type: null, expected u32 at line 1 column 13"},
      {R"({"gate":null,"gate":null})", "err: duplicate field `gate` at line 1 column 19",
       R"(ok: {"gate":{"mode":"auto"},"level":7,"plain":1})", "same", "err: duplicate field `gate`"},
  });
  // Read on its own, Gate refuses null: null_as_default belongs to the field, not to the type.
  EXPECT_EQ(read_via<Gate>(Input::Text, "null"),
            "err: invalid type: null, expected internally tagged enum Gate at line 1 column 4");
}

TEST(ConformanceTest, ParsedValueRecordRows) {
  // Unknown keys holding mixed nested values are skipped; the identifiers must be decimal strings,
  // so a number is refused by type at the column where it ends.
  check_rows<ChannelPermissions>({
      {R"({"channelId":"1","permissions":"8","more":[{"x":[1,2.5,null]},"y"]})",
       R"(ok: {"channelId":"1","permissions":"8"})"},
      {R"({"permissions":"8"})", "err: missing field `channelId` at line 1 column 19"},
      {R"({})", "err: missing field `channelId` at line 1 column 2"},
      {R"({"channelId":"1","channelId":"2","permissions":"8"})", "err: duplicate field `channelId` at line 1 column 28",
       R"(ok: {"channelId":"2","permissions":"8"})", "same", "err: duplicate field `channelId`"},
      {R"(["1","8"])", R"(ok: {"channelId":"1","permissions":"8"})"},
      {R"([])", "err: invalid length 0, expected struct ChannelPermissions with 2 elements at line 1 column 2"},
      {R"(["1"])", "err: invalid length 1, expected struct ChannelPermissions with 2 elements at line 1 column 5"},
      {R"(["1","8","9"])", "err: trailing characters at line 1 column 10",
       "err: invalid length 3, expected fewer elements in array",
       "err: invalid length 3, expected 2 elements in sequence"},
      {R"("1")", "err: invalid type: string \"1\", expected struct ChannelPermissions at line 1 column 3"},
      {R"({"channelId":1,"permissions":8})",
       "err: invalid type: integer `1`, expected an unsigned 64-bit integer as a decimal string at line 1 column 14"},
  });
  // An unknown os such as "beos" reads as "unknown", and a null version is left out when written;
  // the array form takes one or two elements.
  check_rows<ClientInfo>({
      {R"({"os":"windows"})", R"(ok: {"os":"windows"})"},
      {R"(["windows"])", R"(ok: {"os":"windows"})"},
      {R"(["linux","1.2"])", R"(ok: {"os":"linux","version":"1.2"})"},
      {R"({"version":"1"})", "err: missing field `os` at line 1 column 15"},
      {R"({"os":"beos","version":null})", R"(ok: {"os":"unknown"})"},
      {R"({"os":{"beos":1}})", "err: invalid type: integer `1`, expected unit at line 1 column 15"},
  });
}

TEST(ConformanceTest, ParsedValueEnumerationRows) {
  // Case matters: "Online" is not "online".
  const std::string unknown = "unknown variant `Online`, expected one of `online`, `idle`, `doNotDisturb`, `invisible`";
  // The two-key and empty-map rows differ by input: text wants a single value, the tree keeps only
  // one of the two repeated "online" keys and so succeeds, and the document-order input sees two
  // entries and refuses.
  check_rows<Status>({
      {R"("online")", R"(ok: "online")"},
      {R"({"online":null})", R"(ok: "online")"},
      {R"({"online":{}})", "err: invalid type: map, expected unit at line 1 column 10", "same", R"(ok: "online")"},
      {R"({"online":1})", "err: invalid type: integer `1`, expected unit at line 1 column 11"},
      {R"({})", "err: expected value at line 1 column 2", "err: invalid value: map, expected map with a single key"},
      {R"({"online":null,"idle":null})", "err: expected value at line 1 column 14",
       "err: invalid value: map, expected map with a single key"},
      // The same name twice is two entries in document order.
      {R"({"online":null,"online":null})", "err: expected value at line 1 column 14", R"(ok: "online")", "same",
       "err: invalid value: map, expected map with a single key"},
      {"5", "err: expected value at line 1 column 1", "err: invalid type: integer `5`, expected string or map"},
      {"null", "err: expected value at line 1 column 1", "err: invalid type: null, expected string or map"},
      {R"("Online")", "err: " + unknown + " at line 1 column 8"},
      {R"({"Online":5})", "err: " + unknown + " at line 1 column 9"},
  });
}

// The tag of an adjacently tagged variant: a string everywhere; a variant index in a
// buffered value; the enumeration forms in a parsed value.
TEST(ConformanceTest, ParsedValueTagRows) {
  // Target takes two variants, role and member, so any other tag is refused with this message.
  const std::string unknown = "unknown variant `channel`, expected `role` or `member`";
  // The tag may come before or after id, and extra keys are skipped. A missing id after a valid
  // tag is placed at column 15, the closing brace. Where the rows differ, buffered reads the
  // integer tag 0 as role, and parsed accepts the one-key-map forms of the tag. In the array form,
  // a third element gives a different message for each input kind.
  check_rows<Target>({
      {R"({"type":"member","id":"42"})", R"(ok: {"type":"member","id":"42"})"},
      {R"({"id":"42","type":"member","x":[]})", R"(ok: {"type":"member","id":"42"})"},
      {R"({"type":"channel","id":"1"})", "err: " + unknown + " at line 1 column 17"},
      // Held until the tag is read: the bad tag is reported, not the bad identifier.
      {R"({"id":5,"type":"channel"})", "err: " + unknown + " at line 1 column 24"},
      {R"({"type":"role"})", "err: missing field `id` at line 1 column 15"},
      {R"({})", "err: missing field `type` at line 1 column 2"},
      {R"({"type":{"member":null},"id":"7"})", "err: invalid type: map, expected variant identifier at line 1 column 8",
       "same", "same", R"(ok: {"type":"member","id":"7"})"},
      {R"({"type":{"member":{}},"id":"7"})", "err: invalid type: map, expected variant identifier at line 1 column 8",
       "same", "same", R"(ok: {"type":"member","id":"7"})"},
      {R"({"type":{"member":1},"id":"7"})", "err: invalid type: map, expected variant identifier at line 1 column 8",
       "same", "same", "err: invalid type: integer `1`, expected unit"},
      {R"({"type":{},"id":"7"})", "err: invalid type: map, expected variant identifier at line 1 column 8", "same",
       "same", "err: invalid value: map, expected map with a single key"},
      {R"({"type":0,"id":"7"})", "err: invalid type: integer `0`, expected variant identifier at line 1 column 9",
       "same", R"(ok: {"type":"role","id":"7"})", "err: invalid type: integer `0`, expected string or map"},
      {R"({"type":"role","type":"member","id":"1"})", "err: duplicate field `type` at line 1 column 21",
       R"(ok: {"type":"member","id":"1"})", "same", "err: duplicate field `type`"},
      {R"(["role","5"])", R"(ok: {"type":"role","id":"5"})"},
      {R"([{"role":null},"5"])", "err: invalid type: map, expected variant identifier at line 1 column 1", "same",
       "same", R"(ok: {"type":"role","id":"5"})"},
      {R"(["role","5","x"])", "err: trailing characters at line 1 column 13",
       "err: invalid length 3, expected fewer elements in array",
       "err: invalid length 3, expected 2 elements in sequence"},
      {R"(["role"])", "err: invalid length 1, expected adjacently tagged enum Target at line 1 column 8"},
      {R"([])", "err: invalid length 0, expected adjacently tagged enum Target at line 1 column 2"},
      {"5", "err: invalid type: integer `5`, expected adjacently tagged enum Target at line 1 column 1"},
  });
}

TEST(ConformanceTest, BufferedValueKeepsReadOrderAndKinds) {
  auto tree = parse(R"({"t":"x","d":[5,-5,5.5,null]})");
  ASSERT_TRUE(tree);
  const auto buffered = BufferedValue::from_json(std::move(*tree));
  // A tree-built buffered value lists "d" before "t" although the text had "t" first, so members
  // come out in the order the tree holds them.
  const auto* members = buffered.value().as_object();
  ASSERT_TRUE(members);
  EXPECT_EQ(members->front().first, "d");
  const auto& items = *members->front().second.as_array();
  // Each number keeps its kind: 5 is Unsigned, -5 Signed, 5.5 Float.
  EXPECT_EQ(items[0].kind(), Value::Kind::Unsigned);
  EXPECT_EQ(items[1].kind(), Value::Kind::Signed);
  EXPECT_EQ(items[2].kind(), Value::Kind::Float);
  EXPECT_EQ(items[3].kind(), Value::Kind::Null);
  // The buffered form of a text read keeps members in their order, repeats included.
  auto kept = from_text<BufferedValue>(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(kept);
  // Read from text, the buffered value keeps all three members in their order, repeated "b"
  // included.
  EXPECT_EQ(to_string(*kept), R"({"b":1,"a":2,"b":3})");
  // parse keeps only the last "b" and writes a before b, so the tree loses what the buffered text
  // read kept.
  EXPECT_EQ(to_string(*parse(R"({"b":1,"a":2,"b":3})")), R"({"a":2,"b":3})");
  // Decoding from a buffered value gives no position; the object here has no id, so that is
  // reported first.
  EXPECT_EQ(from_buffered<MessageDelete>(*kept).error().message, "missing field `id`");
  // A repeated key inside a buffered value is refused, as with text and the document-order input,
  // and unlike a parsed tree.
  EXPECT_EQ(from_buffered<Rules>(*from_text<BufferedValue>(R"({"name":"a","name":"b"})")).error().message,
            "duplicate field `name`");
}

}  // namespace
}  // namespace zun::json::test
