// What encoding writes: field order, presence, packed lists, maps and oneofs.

#include <gtest/gtest.h>

#include "../common/wire.h"
#include "duzerev_protocol/codec.h"
#include "duzerev_protocol/test_schema.h"

namespace zun::duzerev::proto::test {
namespace {

using namespace proto::testing;

// A default-constructed message of each shape encodes to no bytes, and encoded_len reports 0.
TEST(EncodingTest, DefaultMessagesWriteNothing) {
  EXPECT_TRUE(encode_to_vec(Scalars{}).empty());
  EXPECT_TRUE(encode_to_vec(Choice{}).empty());
  EXPECT_TRUE(encode_to_vec(Envelope{}).empty());
  EXPECT_EQ(encoded_len(Envelope{}), 0u);
}

// Fields go out by ascending number, whatever their declaration or assignment order: in Envelope,
// sid (3000) comes last with sequence (200) before it. A oneof is placed by its lowest variant
// number, not by the number of the variant it holds.
TEST(EncodingTest, AscendingNumbersWithTheOneofAtItsLowestNumber) {
  Choice c;
  c.name = "a";
  c.tail = 1;
  c.value.emplace<Choice::Number>(0);  // number 2, but the oneof's lowest is 1
  // The Number variant holds 0 and is still written, as key(2, 0) and a zero varint; name (5) and
  // tail (8) follow.
  EXPECT_EQ(encode_to_vec(c), cat({key(2, 0), varint(0), field(5, text("a")), key(8, 0), varint(1)}));

  Envelope e;
  e.sid = "s";
  e.sequence = 3;
  e.payload.emplace<Envelope::Ping>(7);
  e.empty.emplace();
  e.scalars.emplace().flag = true;
  // scalars holds only flag, so its nested run is key(8, 0) and 1. The present but empty message
  // at 8 is a key with length 0, and key(3000, 2) is the varint of 24002, three bytes long.
  EXPECT_EQ(encode_to_vec(e), cat({field(1, cat({key(8, 0), varint(1)})), field(8, {}), key(10, 0), varint(7),
                                   key(200, 0), varint(3), field(3000, text("s"))}));
}

TEST(EncodingTest, SingularValuesAreWrittenOnlyWhenNotDefault) {
  Scalars s;
  s.i32 = -1;  // sign-extended: ten bytes
  s.f32 = -0.0f;
  s.color = 2;
  // -0.0f equals the default 0.0 and is left out, so only field 2 and color (9) appear.
  EXPECT_EQ(encode_to_vec(s), cat({key(2, 0), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
                                   key(9, 0), varint(2)}));
  Scalars leaf_only;
  leaf_only.leaf.emplace();  // present with default fields: key and length 0
  EXPECT_EQ(encode_to_vec(leaf_only), field(10, {}));
  Scalars f;
  f.f32 = 1.5f;
  // A float uses wire type 5: the four little-endian bytes of its IEEE bits, 0x3FC00000 for 1.5.
  EXPECT_EQ(encode_to_vec(f), cat({key(7, 5), bytes({0x00, 0x00, 0xC0, 0x3F})}));
}

TEST(EncodingTest, OptionalsAreWrittenWhenPresentEvenAtTheDefault) {
  Optionals o;
  o.text = "";
  o.data = Bytes{};
  o.i32 = 0;
  o.u32 = 0;
  o.i64 = 0;
  o.u64 = 0;
  o.f32 = 0.0f;
  o.flag = false;
  o.color = 0;
  EXPECT_EQ(encode_to_vec(o),
            cat({field(1, {}), field(2, {}), key(3, 0), varint(0), key(4, 0), varint(0), key(5, 0), varint(0),
                 key(6, 0), varint(0), key(7, 5), bytes({0, 0, 0, 0}), key(8, 0), varint(0), key(9, 0), varint(0)}));
  auto back = decode<Optionals>(encode_to_vec(o));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, o);
}

TEST(EncodingTest, ListsOfNumbersArePackedOthersOnePerElement) {
  Lists l;
  l.i32s = {1, -1};
  l.flags = {true, false};
  l.f32s = {1.0f};
  l.texts = {"", "a"};
  l.leaves = {Leaf{}, Leaf{"b", 0}};
  // Numeric lists (i32s, f32s, flags) form one length-delimited run of packed values. texts and
  // leaves repeat the key for each element and keep empty elements, unlike singular fields.
  EXPECT_EQ(encode_to_vec(l),
            cat({field(1, {}), field(1, text("a")),
                 field(3, cat({varint(1), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})})),
                 field(7, bytes({0x00, 0x00, 0x80, 0x3F})), field(8, bytes({1, 0})), field(10, {}),
                 field(10, field(2, text("b")))}));
}

TEST(EncodingTest, MapEntriesLeaveOutDefaultKeysAndValues) {
  Maps m;
  m.attributes = {{"k", ""}, {"", "v"}};
  m.handles = {{5, Leaf{}}};
  // Each entry is a nested message with the key at 1 and the value at 2, each left out when
  // default. The "" entry comes out before "k", and a message value is kept even when empty.
  EXPECT_EQ(encode_to_vec(m), cat({field(1, field(2, text("v"))), field(1, field(1, text("k"))),
                                   field(2, cat({key(1, 0), varint(5), field(2, {})}))}));
}

// The chosen variant is written even at its default: an empty Word (3) and an empty OtherLeaf (1)
// as a key with length 0, and Ratio 0.0 (10) as four zero bytes.
TEST(EncodingTest, OneofVariantsAreWrittenEvenWhenDefault) {
  Choice c;
  c.value.emplace<Choice::Word>("");
  EXPECT_EQ(encode_to_vec(c), field(3, {}));
  c.value.emplace<Choice::OtherLeaf>();
  EXPECT_EQ(encode_to_vec(c), field(1, {}));
  c.value.emplace<Choice::Ratio>(0.0f);
  EXPECT_EQ(encode_to_vec(c), cat({key(10, 5), bytes({0, 0, 0, 0})}));
}

TEST(EncodingTest, ExactLengthOneAllocationAndNestedForm) {
  Envelope e;
  e.choices.resize(3);
  e.choices[1].value.emplace<Choice::Leaf>(Leaf{"x", 300});
  e.node.emplace().child.emplace().depth = 2;
  e.maps.emplace().attributes["a"] = "b";
  const Bytes wire = encode_to_vec(e);
  // Capacity equal to size shows the vector was allocated once, at exactly the measured length.
  EXPECT_EQ(wire.size(), encoded_len(e));
  EXPECT_EQ(wire.capacity(), wire.size());

  Bytes nested = {0xEE};
  // encode_nested appends key, length and fields after what the buffer already holds;
  // encode_fields appends the bare fields.
  encode_nested(9, e, nested);
  EXPECT_EQ(nested, cat({bytes({0xEE}), field(9, wire)}));
  Bytes appended = {0xEE};
  encode_fields(e, appended);
  EXPECT_EQ(appended, cat({bytes({0xEE}), wire}));
}

TEST(EncodingTest, AppendingManyMessagesGrowsTheBufferGeometrically) {
  Leaf leaf{"abc", 7};
  Bytes out;
  int growths = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::size_t before = out.capacity();
    encode_nested(1, leaf, out);
    // The bound of 20 capacity changes over 1000 appends allows only growth by a factor, not a new
    // allocation on each append.
    growths += out.capacity() != before;
  }
  // Each element costs its fields plus one key byte (1 << 3 | 2) and one length byte, since the
  // leaf is under 128 bytes.
  EXPECT_EQ(out.size(), 1000 * (2 + encoded_len(leaf)));
  EXPECT_LE(growths, 20);
}

TEST(EncodingTest, EncodedMessagesDecodeEqual) {
  Envelope e;
  e.scalars.emplace().text = "päivää";
  e.scalars->data = {0, 255};
  e.scalars->u64 = ~0ULL;
  e.scalars->i64 = -5;
  e.scalars->reason = 17;
  e.lists.emplace().kinds = {0, 5, 7, -3};
  e.lists->u64s = {1ULL << 63};
  e.maps.emplace().blobs = {{-1, {1, 2}}, {0, {}}};
  e.maps->colors["c"] = 9;
  e.credentials.emplace().password = "hunter2";
  e.credentials->proof.emplace<Credentials::PinLength>(0);
  e.payload.emplace<Envelope::More>();
  e.node.emplace().next.emplace<Node::Inner>().node.emplace().next.emplace<Node::End>("end");
  auto back = decode<Envelope>(encode_to_vec(e));
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(*back, e);
}

}  // namespace
}  // namespace zun::duzerev::proto::test
