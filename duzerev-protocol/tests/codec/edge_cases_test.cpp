// The wire edge cases as one table: what each input decodes to (checked through the
// rendering and the re-encoding) or the exact error text.

#include <gtest/gtest.h>

#include <string>

#include "../common/wire.h"
#include "duzerev_protocol/codec.h"
#include "duzerev_protocol/test_schema.h"

namespace zun::duzerev::proto::test {
namespace {

using namespace proto::testing;

// One case of the table. message chooses the decoded type by name, and the re-encoding is compared
// when reencoded is set or when the input is empty.
struct Row {
  std::string name;
  std::string message;  // "Choice", "Leaf", ...
  Wire input;
  std::string expected;  // the rendering, or the error text
  Wire reencoded = {};   // checked when set
  bool fails = false;
};

template <class M>
void check_row(const Row& row) {
  SCOPED_TRACE(row.name);
  auto got = decode<M>(row.input);
  if (row.fails) {
    // gtest builds the streamed message only when the assertion fails, so render is reached only
    // when a value was decoded.
    ASSERT_FALSE(got.has_value()) << render(*got);
    EXPECT_EQ(got.error().to_string(), row.expected);
    return;
  }
  ASSERT_TRUE(got.has_value()) << got.error().to_string();
  EXPECT_EQ(render(*got), row.expected);
  // An empty input must re-encode to empty bytes even though the row leaves reencoded unset.
  if (!row.reencoded.empty() || row.input.empty()) {
    EXPECT_EQ(encode_to_vec(*got), row.reencoded);
  }
}

// An unknown message name fails the test instead of being skipped.
void check(const Row& row) {
  if (row.message == "Choice") return check_row<Choice>(row);
  if (row.message == "Leaf") return check_row<Leaf>(row);
  if (row.message == "Lists") return check_row<Lists>(row);
  if (row.message == "Maps") return check_row<Maps>(row);
  if (row.message == "Scalars") return check_row<Scalars>(row);
  if (row.message == "Envelope") return check_row<Envelope>(row);
  FAIL() << row.message;
}

const std::string kPrefix = "failed to decode Protobuf message: ";

TEST(EdgeCasesTest, Table) {
  // leaf5 is field 1 as a varint with value 5. minus_one is the ten-byte varint of an int32 -1
  // sign-extended to 64 bits.
  const Wire leaf5 = bytes({0x08, 0x05});
  const Wire minus_one = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
  // Rows with unknown fields expect a re-encoding without them, since decoding drops them.
  const std::vector<Row> rows = {
      {"zero bytes", "Choice", {}, "Choice { name: \"\", value: None, tail: 0 }"},
      {"unknown varint", "Leaf", cat({leaf5, key(7, 0), varint(300)}), "Leaf { name: \"\", value: 5 }", leaf5},
      {"unknown 64-bit", "Leaf", cat({key(7, 1), bytes({1, 2, 3, 4, 5, 6, 7, 8}), leaf5}),
       "Leaf { name: \"\", value: 5 }", leaf5},
      {"unknown length-delimited", "Leaf", cat({leaf5, field(7, bytes({0xAA, 0xBB}))}), "Leaf { name: \"\", value: 5 }",
       leaf5},
      {"unknown 32-bit", "Leaf", cat({leaf5, key(7, 5), bytes({1, 2, 3, 4})}), "Leaf { name: \"\", value: 5 }", leaf5},
      {"unknown group", "Leaf",
       cat({leaf5, key(7, 3), key(1, 0), varint(1), key(9, 3), key(2, 2), varint(0), key(9, 4), key(7, 4)}),
       "Leaf { name: \"\", value: 5 }", leaf5},
      {"packed then single varints", "Lists", cat({field(3, bytes({1, 2})), key(3, 0), varint(3)}),
       "Lists { texts: [], datas: [], i32s: [1, 2, 3], u32s: [], i64s: [], u64s: [], f32s: [], flags: [], "
       "colors: [], leaves: [], kinds: [] }",
       field(3, bytes({1, 2, 3}))},
      {"map entry with empty value", "Maps", field(1, field(1, text("k"))),
       "Maps { attributes: {\"k\": \"\"}, handles: {}, blobs: {}, colors: {} }", field(1, field(1, text("k")))},
      {"map entry with neither key nor value", "Maps", field(1, {}),
       "Maps { attributes: {\"\": \"\"}, handles: {}, blobs: {}, colors: {} }", field(1, {})},
      {"map entry: later value wins, unknown skipped", "Maps",
       cat({field(4, cat({field(1, text("a")), key(2, 0), varint(1)})),
            field(4, cat({field(1, text("a")), key(9, 0), varint(1), key(2, 0), varint(7)}))}),
       "Maps { attributes: {}, handles: {}, blobs: {}, colors: {\"a\": 7} }"},
      {"oneof scalar 0", "Choice", cat({key(2, 0), varint(0)}),
       "Choice { name: \"\", value: Some(Number(0)), tail: 0 }", cat({key(2, 0), varint(0)})},
      {"oneof twice, other variant", "Choice", cat({key(2, 0), varint(5), field(3, text("x"))}),
       "Choice { name: \"\", value: Some(Word(\"x\")), tail: 0 }"},
      {"oneof twice, same message variant", "Choice",
       cat({field(4, cat({key(1, 0), varint(1)})), field(4, field(2, text("a")))}),
       "Choice { name: \"\", value: Some(Leaf(Leaf { name: \"a\", value: 1 })), tail: 0 }"},
      {"oneof message then the other message variant", "Choice",
       cat({field(4, cat({key(1, 0), varint(1)})), field(1, field(2, text("a")))}),
       "Choice { name: \"\", value: Some(OtherLeaf(Leaf { name: \"a\", value: 0 })), tail: 0 }"},
      {"enumeration 17", "Scalars", cat({key(11, 0), varint(17)}),
       "Scalars { text: \"\", data: [], i32: 0, u32: 0, i64: 0, u64: 0, f32: 0.0, flag: false, color: Red, leaf: "
       "None, reason: 17 }",
       cat({key(11, 0), varint(17)})},
      {"enumeration -1", "Scalars", cat({key(11, 0), minus_one}),
       "Scalars { text: \"\", data: [], i32: 0, u32: 0, i64: 0, u64: 0, f32: 0.0, flag: false, color: Red, leaf: "
       "None, reason: -1 }",
       cat({key(11, 0), minus_one})},
      {"32-bit fields keep the low bits", "Scalars",
       cat({key(2, 0), varint(0x1'0000'0005ULL), key(4, 0), varint(~0ULL)}),
       "Scalars { text: \"\", data: [], i32: 5, u32: 4294967295, i64: 0, u64: 0, f32: 0.0, flag: false, color: Red, "
       "leaf: None, reason: UnknownReason }"},
      {"bool from any non-zero varint", "Scalars", cat({key(8, 0), varint(300)}),
       "Scalars { text: \"\", data: [], i32: 0, u32: 0, i64: 0, u64: 0, f32: 0.0, flag: true, color: Red, leaf: "
       "None, reason: UnknownReason }"},
      // failures
      {"11-byte varint",
       "Leaf",
       cat({bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01})}),
       kPrefix + "invalid varint",
       {},
       true},
      {"varint past 64 bits",
       "Leaf",
       cat({key(1, 0), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02})}),
       kPrefix + "Leaf.value: invalid varint",
       {},
       true},
      {"varint cut off", "Leaf", cat({key(1, 0), bytes({0x80})}), kPrefix + "Leaf.value: invalid varint", {}, true},
      {"length past the end",
       "Leaf",
       cat({key(2, 2), varint(5), text("a")}),
       kPrefix + "Leaf.name: buffer underflow",
       {},
       true},
      {"unknown length past the end",
       "Leaf",
       cat({key(7, 2), varint(5), text("a")}),
       kPrefix + "buffer underflow",
       {},
       true},
      {"fixed32 cut off",
       "Scalars",
       cat({key(7, 5), bytes({1, 2})}),
       kPrefix + "Scalars.f32: buffer underflow",
       {},
       true},
      {"key above 2^32", "Leaf", varint(1ULL << 32), kPrefix + "invalid key value: 4294967296", {}, true},
      {"wire type 6", "Leaf", key(1, 6), kPrefix + "invalid wire type value: 6", {}, true},
      {"wire type 7", "Leaf", key(3, 7), kPrefix + "invalid wire type value: 7", {}, true},
      {"field 0", "Leaf", key(0, 0), kPrefix + "invalid tag value: 0", {}, true},
      {"stray end-group", "Leaf", key(7, 4), kPrefix + "unexpected end group tag", {}, true},
      {"group closed by another number",
       "Leaf",
       cat({key(7, 3), key(8, 4)}),
       kPrefix + "unexpected end group tag",
       {},
       true},
      {"group never closed", "Leaf", cat({key(7, 3), key(1, 0), varint(1)}), kPrefix + "invalid varint", {}, true},
      {"end-group on a known field",
       "Leaf",
       key(1, 4),
       kPrefix + "Leaf.value: invalid wire type: EndGroup (expected Varint)",
       {},
       true},
      {"wrong wire type of a known field",
       "Scalars",
       cat({key(7, 0), varint(1)}),
       kPrefix + "Scalars.f32: invalid wire type: Varint (expected ThirtyTwoBit)",
       {},
       true},
      {"wrong wire type of a oneof scalar",
       "Choice",
       field(2, {}),
       kPrefix + "Choice.value: invalid wire type: LengthDelimited (expected Varint)",
       {},
       true},
      {"bad UTF-8",
       "Leaf",
       field(2, bytes({0x61, 0xFF})),
       kPrefix + "Leaf.name: invalid string value: data is not UTF-8 encoded",
       {},
       true},
      {"overrunning nested length",
       "Scalars",
       cat({key(10, 2), varint(2), key(2, 2), varint(3), text("abc")}),
       kPrefix + "Scalars.leaf: delimited length exceeded",
       {},
       true},
      {"overrunning packed length",
       "Lists",
       cat({key(3, 2), varint(1), bytes({0x80, 0x01})}),
       kPrefix + "Lists.i32s: delimited length exceeded",
       {},
       true},
      {"context pairs innermost first",
       "Envelope",
       field(5, field(4, field(2, bytes({0xC3})))),
       kPrefix + "Leaf.name: Choice.value: Envelope.choices: invalid string value: data is not UTF-8 encoded",
       {},
       true},
      {"a good field then a failing one",
       "Choice",
       cat({field(5, text("kept?")), key(8, 2)}),
       kPrefix + "Choice.tail: invalid wire type: LengthDelimited (expected Varint)",
       {},
       true},
  };
  // Every row is checked, even after an earlier row fails, because check_row returns at its first
  // failed ASSERT.
  for (const Row& row : rows) check(row);
}

// Each level wraps the previous bytes as field via, so 1 level is a single empty nested message
// and 2 levels nest one inside another.
Wire node_chain(int levels, std::uint32_t via) {
  Wire inner;
  for (int i = 0; i < levels; ++i) inner = field(via, inner);
  return inner;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The recursion budget is 100 nested messages, and the 101st reports one stack pair per level.
TEST(EdgeCasesTest, HundredNestedLevelsDecodeAndOneMoreFails) {
  for (const std::uint32_t via : {1u, 3u}) {  // child, children
    SCOPED_TRACE(via);
    EXPECT_TRUE(decode<Node>(node_chain(100, via)).has_value());
    auto deeper = decode<Node>(node_chain(101, via));
    ASSERT_FALSE(deeper.has_value());
    EXPECT_EQ(deeper.error().description, "recursion limit reached");
    EXPECT_EQ(deeper.error().stack.size(), 101u);
    EXPECT_EQ(deeper.error().to_string(),
              kPrefix + repeat(via == 1 ? "Node.child: " : "Node.children: ", 101) + "recursion limit reached");
  }
  // Through a oneof message variant and a message field: two steps per hop.
  Wire fifty;
  // Each hop costs two steps, the oneof message variant and the message field, so 50 hops use 100
  // steps and one more wrap goes past the budget.
  for (int i = 0; i < 50; ++i) fifty = field(5, field(1, fifty));
  EXPECT_TRUE(decode<Node>(fifty).has_value());
  EXPECT_EQ(decode<Node>(field(1, fifty)).error().description, "recursion limit reached");
  // A map entry is a step of its own: entry, Hop, Node.
  Wire map_chain;
  // Each hop costs three steps, so 33 hops use 99, and the two extra wraps reach 101.
  for (int i = 0; i < 33; ++i) map_chain = field(4, field(2, field(1, map_chain)));
  EXPECT_TRUE(decode<Node>(map_chain).has_value());
  EXPECT_EQ(decode<Node>(field(1, field(1, map_chain))).error().description, "recursion limit reached");
}

TEST(EdgeCasesTest, GroupBombStopsAtTheBudget) {
  Wire bomb;
  // (7 << 3) | 3 is 0x3B, a start-group key for field 7; a million of them must stop at the budget
  // instead of growing the stack.
  for (int i = 0; i < 1'000'000; ++i) bomb.push_back(0x3B);  // field 7, start group
  EXPECT_EQ(decode<Leaf>(bomb).error().to_string(), kPrefix + "recursion limit reached");
  // Inside a nested message the budget left there counts.
  Wire groups;
  for (int i = 0; i < 100; ++i) groups.push_back(0x3B);
  for (int i = 0; i < 100; ++i) groups.push_back(0x3C);
  // 100 nested groups fit the top-level budget. Inside Scalars.leaf, one level has already been
  // spent, so the same 100 groups fail.
  EXPECT_TRUE(decode<Leaf>(groups).has_value());
  EXPECT_EQ(decode<Scalars>(field(10, groups)).error().to_string(), kPrefix + "Scalars.leaf: recursion limit reached");
}

TEST(EdgeCasesTest, HugeLengthsAreRefusedBeforeAllocating) {
  for (const std::uint32_t number : {1u, 2u, 3u, 10u}) {  // bytes, strings, lists, messages
    // A length of 2^62 followed by no bytes must fail as an underflow before any buffer is sized
    // to it.
    auto got = decode<Lists>(cat({key(number, 2), varint(1ULL << 62)}));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().description, "buffer underflow");
  }
}

TEST(EdgeCasesTest, FailedOneofVariantKeepsWhatWasHeld) {
  Choice c;
  c.value.emplace<Choice::Word>("x");
  // The leading 3 is the length of field 4's body: key, length 1, then the byte 0xFF, which is not
  // valid UTF-8.
  const Wire bad_leaf = cat({varint(3), key(2, 2), varint(1), bytes({0xFF})});
  Cursor in{bad_leaf.data(), bad_leaf.data() + bad_leaf.size()};
  DecodeError err;
  // merge_field is called as if the key had already been read, with the number and wire type
  // passed in.
  EXPECT_FALSE(merge_field(Choice::descriptor(), &c, 4, WireType::LengthDelimited, in, kRecursionBudget, err));
  EXPECT_EQ(err.to_string(), kPrefix + "Leaf.name: Choice.value: invalid string value: data is not UTF-8 encoded");
  // The failed Leaf variant does not replace the Word that was held before.
  EXPECT_EQ(render(c), "Choice { name: \"\", value: Some(Word(\"x\")), tail: 0 }");
  // A failed scalar variant too.
  const Wire cut = bytes({0x80});
  Cursor in2{cut.data(), cut.data() + cut.size()};
  EXPECT_FALSE(merge_field(Choice::descriptor(), &c, 2, WireType::Varint, in2, kRecursionBudget, err));
  EXPECT_EQ(std::get<Choice::Word>(c.value), "x");
}

// A failed decode_into resets the whole message to its default, clearing both the old name and the
// "new" read before the failure.
TEST(EdgeCasesTest, FailedDecodeLeavesNothingBehind) {
  Choice c;
  c.name = "old";
  DecodeError err;
  const Wire input = cat({field(5, text("new")), key(8, 2)});
  EXPECT_FALSE(decode_into(input, c, err));
  EXPECT_EQ(c, Choice{});
}

}  // namespace
}  // namespace zun::duzerev::proto::test
