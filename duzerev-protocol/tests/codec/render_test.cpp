// The diagnostic rendering used in log lines.

#include <gtest/gtest.h>

#include "duzerev_protocol/test_schema.h"

namespace zun::duzerev::proto::test {
namespace {

// Strings are quoted with their quotes and newlines escaped, and bytes print as decimal lists. A
// present message or optional is wrapped in Some(...).
TEST(RenderTest, EveryKindAndLabel) {
  Scalars s;
  s.text = "a\"b\n";
  s.data = {1, 255};
  s.i32 = -1;
  s.u32 = 2;
  s.i64 = -3;
  s.u64 = 4;
  s.f32 = 0.1f;
  s.flag = true;
  s.color = 1;
  s.leaf.emplace().name = "x";
  s.reason = 16;
  EXPECT_EQ(render(s),
            "Scalars { text: \"a\\\"b\\n\", data: [1, 255], i32: -1, u32: 2, i64: -3, u64: 4, f32: 0.1, flag: true, "
            "color: Green, leaf: Some(Leaf { name: \"x\", value: 0 }), reason: AgentError }");

  Optionals o;
  o.f32 = 1.0f;
  o.color = 7;
  o.text = "";
  // Unset optionals show None, and an enum number with no name, such as color 7, prints as the
  // number.
  EXPECT_EQ(render(o),
            "Optionals { text: Some(\"\"), data: None, i32: None, u32: None, i64: None, u64: None, f32: Some(1.0), "
            "flag: None, color: Some(7) }");

  Lists l;
  l.colors = {2, 7};
  l.kinds = {0, 5, 7};
  l.flags = {true};
  l.leaves = {Leaf{}};
  l.datas = {{}};
  // Enum lists mix names and bare numbers: colors 2 and 7 render as Blue and 7.
  EXPECT_EQ(render(l),
            "Lists { texts: [], datas: [[]], i32s: [], u32s: [], i64s: [], u64s: [], f32s: [], flags: [true], "
            "colors: [Blue, 7], leaves: [Leaf { name: \"\", value: 0 }], kinds: [Standard, 5, Connector] }");

  Maps m;
  m.attributes = {{"k", "v"}, {"a", ""}};
  m.handles[3] = Leaf{"h", 1};
  m.colors["c"] = 2;
  // Map entries appear in key order, "a" before "k", whatever order they were inserted in.
  EXPECT_EQ(render(m),
            "Maps { attributes: {\"a\": \"\", \"k\": \"v\"}, handles: {3: Leaf { name: \"h\", value: 1 }}, blobs: {}, "
            "colors: {\"c\": Blue} }");

  Choice c;
  // An unset oneof is None, and a set one shows Some(Variant(value)) with the value rendered by
  // its own kind.
  EXPECT_EQ(render(c), "Choice { name: \"\", value: None, tail: 0 }");
  c.value.emplace<Choice::OtherLeaf>();
  EXPECT_EQ(render(c), "Choice { name: \"\", value: Some(OtherLeaf(Leaf { name: \"\", value: 0 })), tail: 0 }");
  c.value.emplace<Choice::Color>(9);
  EXPECT_EQ(render(c), "Choice { name: \"\", value: Some(Color(9)), tail: 0 }");
  c.value.emplace<Choice::Blob>(Bytes{7});
  EXPECT_EQ(render(c), "Choice { name: \"\", value: Some(Blob([7])), tail: 0 }");

  EXPECT_EQ(render(Empty{}), "Empty");
}

// A secret field shows <redacted> whatever its kind, a whole message included. In a oneof only the
// secret variant's value is hidden, and its name still shows.
TEST(RenderTest, SecretFieldsNeverShow) {
  Credentials c;
  c.user = "ann";
  c.password = "hunter2";
  c.token = "tok-123";
  c.key.emplace().name = "material";
  c.proof.emplace<Credentials::Otp>("424242");
  const std::string line = render(c);
  EXPECT_EQ(line,
            "Credentials { user: \"ann\", password: <redacted>, token: <redacted>, key: <redacted>, "
            "proof: Some(Otp(<redacted>)) }");
  c.proof.emplace<Credentials::PinLength>(6);
  EXPECT_EQ(render(c),
            "Credentials { user: \"ann\", password: <redacted>, token: <redacted>, key: <redacted>, "
            "proof: Some(PinLength(6)) }");
  Envelope e;
  e.credentials = c;
  // Redaction still holds when Credentials is nested inside Envelope.
  EXPECT_EQ(render(e).find("hunter2"), std::string::npos);
}

TEST(RenderTest, EnumerationTypesRenderTheirNames) {
  EXPECT_EQ(render(Color::Blue), "Blue");
  EXPECT_EQ(render(Sparse::Nine), "Nine");
  // A Sparse number with no named value renders as its digits.
  EXPECT_EQ(render(static_cast<Sparse>(3)), "3");
}

}  // namespace
}  // namespace zun::duzerev::proto::test
