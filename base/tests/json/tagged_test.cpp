// Adjacently and internally tagged variants through every input kind.

#include <string>

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "test_records.h"

namespace zun::json::test {
namespace {

// Reads T straight from the text, then writes the result back. The outcome is folded into one
// string: a read error, the written text, or a read that worked followed by a write that failed.
template <class T>
std::string via_text(std::string_view doc) {
  auto r = from_text<T>(doc);
  if (!r) return "err: " + r.error().to_string();
  auto w = try_to_string(*r);
  return w ? "ok: " + *w : "ok, unwritable: " + w.error().to_string();
}
// Parses doc into a tree first, then reads T either from the tree or from a BufferedValue built
// from it. Errors on these paths carry no line and column, as the expectations below show.
template <class T>
std::string via_tree(std::string_view doc, ValueMode mode = ValueMode::Tree) {
  auto tree = parse(doc);
  if (!tree) return "parse err: " + tree.error().to_string();
  auto r = mode == ValueMode::Tree ? from_value<T>(*tree) : from_buffered<T>(BufferedValue::from_json(*tree));
  if (!r) return "err: " + r.error().to_string();
  auto w = try_to_string(*r);
  return w ? "ok: " + *w : "ok, unwritable: " + w.error().to_string();
}

TEST(TaggedTest, AdjacentTarget) {
  // The written form always puts the tag first, whatever order the input used.
  EXPECT_EQ(via_text<Target>(R"({"type":"member","id":"9"})"), R"(ok: {"type":"member","id":"9"})");
  // Keys other than the tag and content keys are skipped, so "x" is dropped.
  EXPECT_EQ(via_text<Target>(R"({"id":"9","x":[1],"type":"role"})"), R"(ok: {"type":"role","id":"9"})");
  // The array form is the tag followed by the content.
  EXPECT_EQ(via_text<Target>(R"(["member","9"])"), R"(ok: {"type":"member","id":"9"})");
  // A short array fails at its closing bracket, and the message gives the length that was found.
  EXPECT_EQ(via_text<Target>(R"(["role"])"),
            "err: invalid length 1, expected adjacently tagged enum Target at line 1 column 8");
  EXPECT_EQ(via_text<Target>(R"([])"),
            "err: invalid length 0, expected adjacently tagged enum Target at line 1 column 2");
  // From text, the reader stops after two elements and refuses the third as trailing characters.
  // The tree and buffered paths count all three elements and each word the error its own way.
  EXPECT_EQ(via_text<Target>(R"(["role","9","x"])"), "err: trailing characters at line 1 column 13");
  EXPECT_EQ(via_tree<Target>(R"(["role","9","x"])"), "err: invalid length 3, expected fewer elements in array");
  EXPECT_EQ(via_tree<Target>(R"(["role","9","x"])", ValueMode::Buffered),
            "err: invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(via_text<Target>(R"({"type":"x","id":"9"})"),
            "err: unknown variant `x`, expected `role` or `member` at line 1 column 11");
  // Repeating either key fails at the repeat, even when the value is the same.
  EXPECT_EQ(via_text<Target>(R"({"type":"role","type":"role","id":"9"})"),
            "err: duplicate field `type` at line 1 column 21");
  EXPECT_EQ(via_text<Target>(R"({"id":"9","id":"9","type":"role"})"), "err: duplicate field `id` at line 1 column 14");
  EXPECT_EQ(via_text<Target>(R"({"id":"9"})"), "err: missing field `type` at line 1 column 10");
  EXPECT_EQ(via_text<Target>(R"({"type":"role"})"), "err: missing field `id` at line 1 column 15");
  // A bare string is not taken as a tag with no content.
  EXPECT_EQ(via_text<Target>(R"("role")"),
            "err: invalid type: string \"role\", expected adjacently tagged enum Target at line 1 column 6");
  // The tag must be a string; an integer fails at the integer.
  EXPECT_EQ(via_text<Target>(R"({"type":1,"id":"9"})"),
            "err: invalid type: integer `1`, expected variant identifier at line 1 column 9");
  // A tree yields "id" before "type": the content is read as a buffered value.
  EXPECT_EQ(via_tree<Target>(R"({"type":"member","id":"9"})"), R"(ok: {"type":"member","id":"9"})");
  // Since the tree yields id first, the content is held as a buffered value. The integer 9 then
  // reaches the Id codec, which takes only a decimal string.
  EXPECT_EQ(via_tree<Target>(R"({"type":"member","id":9})"),
            "err: invalid type: integer `9`, expected an unsigned 64-bit integer as a decimal string");
  // Tags as variant indexes only from a buffered value.
  EXPECT_EQ(via_tree<Target>(R"([1,"9"])", ValueMode::Buffered), R"(ok: {"type":"member","id":"9"})");
  EXPECT_EQ(via_tree<Target>(R"([2,"9"])", ValueMode::Buffered),
            "err: invalid value: integer `2`, expected variant index 0 <= i < 2");
  EXPECT_EQ(via_tree<Target>(R"([1,"9"])"), "err: invalid type: integer `1`, expected variant identifier");
  // A Target nested as a record field is read from its array form and written back as an object.
  EXPECT_EQ(via_text<Overwrite>(R"({"target":["role","1"],"allow":"8"})"),
            R"(ok: {"target":{"type":"role","id":"1"},"allow":"8"})");
}

// The tag of the object form by the enumeration rules: {"role": null} as well as "role".
struct EnumTagTarget {
  std::variant<Id, Id> value;
  friend bool operator==(const EnumTagTarget&, const EnumTagTarget&) = default;
  // Same variants and names as Target; only tag_as_enumeration differs, and the test below shows
  // what it changes.
  static constexpr auto json_tagged() {
    return adjacently_tagged<&EnumTagTarget::value>("EnumTagTarget", "type", "id", {{"role"}, {"member"}})
        .tag_as_enumeration();
  }
};

TEST(TaggedTest, AdjacentTagAsEnumeration) {
  using T = EnumTagTarget;
  // The object tag maps one variant name to null. The plain string form is still accepted.
  EXPECT_EQ(via_text<T>(R"({"type":{"member":null},"id":"7"})"), R"(ok: {"type":"member","id":"7"})");
  EXPECT_EQ(via_text<T>(R"({"id":"7","type":{ "role" : null }})"), R"(ok: {"type":"role","id":"7"})");
  EXPECT_EQ(via_text<T>(R"({"type":"member","id":"7"})"), R"(ok: {"type":"member","id":"7"})");
  EXPECT_EQ(via_text<T>(R"({"type":{"x":null},"id":"7"})"),
            "err: unknown variant `x`, expected `role` or `member` at line 1 column 12");
  // The value under the variant name must be null.
  EXPECT_EQ(via_text<T>(R"({"type":{"role":1},"id":"7"})"),
            "err: invalid type: integer `1`, expected unit at line 1 column 17");
  // From text, a second key, an empty object or a number all fail with "expected value". For the
  // number this differs from Target, which reports an invalid type.
  EXPECT_EQ(via_text<T>(R"({"type":{"role":null,"member":null},"id":"7"})"), "err: expected value at line 1 column 20");
  EXPECT_EQ(via_text<T>(R"({"type":{},"id":"7"})"), "err: expected value at line 1 column 10");
  EXPECT_EQ(via_text<T>(R"({"type":1,"id":"7"})"), "err: expected value at line 1 column 9");
  // The array form still wants a string.
  EXPECT_EQ(via_text<T>(R"([{"role":null},"7"])"),
            "err: invalid type: map, expected variant identifier at line 1 column 1");
  EXPECT_EQ(via_tree<T>(R"([{"role":null},"7"])"), "err: invalid type: map, expected variant identifier");
  EXPECT_EQ(via_tree<T>(R"({"type":{"member":null},"id":"7"})"), R"(ok: {"type":"member","id":"7"})");
  EXPECT_EQ(via_tree<T>(R"({"type":{"member":null},"id":"7"})", ValueMode::Buffered),
            R"(ok: {"type":"member","id":"7"})");
  // Inside the object tag, a tree refuses {} where null is wanted, while a buffered value accepts
  // it.
  EXPECT_EQ(via_tree<T>(R"({"type":{"member":{}},"id":"7"})"), "err: invalid type: map, expected unit");
  EXPECT_EQ(via_tree<T>(R"({"type":{"member":{}},"id":"7"})", ValueMode::Buffered),
            R"(ok: {"type":"member","id":"7"})");
  // A tree with two keys in the object tag fails with its own message.
  EXPECT_EQ(via_tree<T>(R"({"type":{"a":null,"b":null},"id":"7"})"),
            "err: invalid value: map, expected map with a single key");
  EXPECT_EQ(via_tree<T>(R"({"type":{"x":null},"id":"7"})"), "err: unknown variant `x`, expected `role` or `member`");
  // Without the option the object form of the tag is refused.
  EXPECT_EQ(via_text<Target>(R"({"type":{"member":null},"id":"7"})"),
            "err: invalid type: map, expected variant identifier at line 1 column 8");
  EXPECT_EQ(via_tree<Target>(R"({"type":{"member":null},"id":"7"})"),
            "err: invalid type: map, expected variant identifier");
}

TEST(TaggedTest, AdjacentEventWithCatchAll) {
  // "t" holds the tag and "d" the content; the Unknown variant catches any other tag name.
  EXPECT_EQ(via_text<Event>(R"({"t":"messageDelete","d":{"id":"1","channelId":"2"}})"),
            R"(ok: {"t":"messageDelete","d":{"id":"1","channelId":"2"}})");
  // The payload before its tag is buffered: surplus elements get the buffered message.
  EXPECT_EQ(via_text<Event>(R"({"d":["1","2"],"t":"messageDelete"})"),
            R"(ok: {"t":"messageDelete","d":{"id":"1","channelId":"2"}})");
  // When the content comes before the tag, it is buffered and read later. Three elements then fail
  // with the buffered sequence message, placed at the end of the object.
  EXPECT_EQ(via_text<Event>(R"({"d":["1","2","3"],"t":"messageDelete"})"),
            "err: invalid length 3, expected 2 elements in sequence at line 1 column 38");
  // When the tag comes first, the content is read straight from the text, so the third element is
  // refused as trailing characters.
  EXPECT_EQ(via_text<Event>(R"({"t":"messageDelete","d":["1","2","3"]})"),
            "err: trailing characters at line 1 column 35");
  // ping has no content. A missing d and a null d are both accepted, and no d is written.
  EXPECT_EQ(via_text<Event>(R"({"t":"ping"})"), R"(ok: {"t":"ping"})");
  EXPECT_EQ(via_text<Event>(R"({"t":"ping","d":null})"), R"(ok: {"t":"ping"})");
  // An unknown tag reads into the catch-all whatever its content. The catch-all has no written
  // form, so only the write fails.
  EXPECT_EQ(via_text<Event>(R"({"t":"somethingNew","d":{"any":[1,2]}})"),
            "ok, unwritable: the enum variant Event::Unknown cannot be serialized");
  EXPECT_EQ(via_tree<Event>(R"({"t":"somethingNew","d":{"any":[1,2]}})"),
            "ok, unwritable: the enum variant Event::Unknown cannot be serialized");
  // userUpdate needs its content, so a missing d fails at the end of the object.
  EXPECT_EQ(via_text<Event>(R"({"t":"userUpdate"})"), "err: missing field `d` at line 1 column 18");
  EXPECT_EQ(via_text<Event>(R"(5)"),
            "err: invalid type: integer `5`, expected adjacently tagged enum Event at line 1 column 1");
}

TEST(TaggedTest, InternalGate) {
  // The tag may come after the fields; the written form puts it first.
  EXPECT_EQ(via_text<Gate>(R"({"releaseMs":150,"mode":"pushToTalk"})"), R"(ok: {"mode":"pushToTalk","releaseMs":150})");
  // auto has no fields, so thresholdDb is skipped.
  EXPECT_EQ(via_text<Gate>(R"({"mode":"auto","thresholdDb":-40})"), R"(ok: {"mode":"auto"})");
  EXPECT_EQ(via_text<Gate>(R"({"mode":"manual"})"), "err: missing field `thresholdDb` at line 1 column 17");
  // thresholdDb is a float, so -40 is written back as -40.0.
  EXPECT_EQ(via_text<Gate>(R"({"mode":"manual","thresholdDb":-40})"), R"(ok: {"mode":"manual","thresholdDb":-40.0})");
  EXPECT_EQ(via_text<Gate>(R"({"mode":"manual","thresholdDb":-40.25})"),
            R"(ok: {"mode":"manual","thresholdDb":-40.25})");
  // releaseMs is a u32. A negative or fractional value fails, while 4294967295, its maximum,
  // passes.
  EXPECT_EQ(via_text<Gate>(R"({"mode":"pushToTalk","releaseMs":-1})"),
            "err: invalid value: integer `-1`, expected u32 at line 1 column 36");
  EXPECT_EQ(via_text<Gate>(R"({"mode":"pushToTalk","releaseMs":1.5})"),
            "err: invalid type: floating point `1.5`, expected u32 at line 1 column 37");
  EXPECT_EQ(via_text<Gate>(R"({"mode":"pushToTalk","releaseMs":4294967295})"),
            R"(ok: {"mode":"pushToTalk","releaseMs":4294967295})");
  // Tag names are matched case-sensitively.
  EXPECT_EQ(via_text<Gate>(R"({"mode":"Auto"})"),
            "err: unknown variant `Auto`, expected one of `auto`, `manual`, `pushToTalk` at line 1 column 14");
  EXPECT_EQ(via_text<Gate>(R"({"mode":"auto","mode":"auto"})"), "err: duplicate field `mode` at line 1 column 21");
  EXPECT_EQ(via_text<Gate>(R"({"mode":"manual","thresholdDb":1,"thresholdDb":2})"),
            "err: duplicate field `thresholdDb` at line 1 column 49");
  // An empty object fails with the tag missing, and so does an empty array.
  EXPECT_EQ(via_text<Gate>(R"({})"), "err: missing field `mode` at line 1 column 2");
  EXPECT_EQ(via_text<Gate>(R"("auto")"),
            "err: invalid type: string \"auto\", expected internally tagged enum Gate at line 1 column 6");
  // The array form is the tag followed by the variant's fields in order.
  EXPECT_EQ(via_text<Gate>(R"(["manual",-30])"), R"(ok: {"mode":"manual","thresholdDb":-30.0})");
  EXPECT_EQ(via_text<Gate>(R"(["auto"])"), R"(ok: {"mode":"auto"})");
  // auto takes no further elements, and manual takes exactly one.
  EXPECT_EQ(via_text<Gate>(R"(["auto",1])"),
            "err: invalid length 1, expected 0 elements in sequence at line 1 column 10");
  EXPECT_EQ(via_text<Gate>(R"(["manual"])"),
            "err: invalid length 0, expected struct variant Gate::Manual with 1 element at line 1 column 10");
  EXPECT_EQ(via_text<Gate>(R"(["manual",1,2])"),
            "err: invalid length 2, expected 1 element in sequence at line 1 column 14");
  EXPECT_EQ(via_text<Gate>(R"([])"), "err: missing field `mode` at line 1 column 2");
  EXPECT_EQ(via_tree<Gate>(R"({"releaseMs":150,"mode":"pushToTalk"})"), R"(ok: {"mode":"pushToTalk","releaseMs":150})");
  EXPECT_EQ(via_tree<Gate>(R"(5)"), "err: invalid type: integer `5`, expected internally tagged enum Gate");
}

}  // namespace
}  // namespace zun::json::test
