// The records read outside the CLI: ICE candidates (written by the RTC engine with a fixed
// key order), the region list, and overwrite targets from parsed trees (page arguments
// and buffered event payloads).

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "model/channel.h"
#include "model/voice_join.h"

namespace zun::model {
namespace {

// ice_candidate_json always writes the keys in the order sdpMid, sdpMLineIndex, candidate, with no
// spaces. A quote inside sdpMid comes out escaped as \", and an empty candidate is still written.
// The smallest i32 is spelled -2147483647 - 1 because the literal 2147483648 does not fit in int,
// so negating it would not give an int; it is written as -2147483648.
TEST(IceCandidateJsonTest, WrittenCompactInFixedKeyOrder) {
  EXPECT_EQ(ice_candidate_json({"0", 0, "candidate:1 1 udp 2122260223 127.0.0.1 5000 typ host"}),
            R"({"sdpMid":"0","sdpMLineIndex":0,"candidate":"candidate:1 1 udp 2122260223 127.0.0.1 5000 typ host"})");
  EXPECT_EQ(ice_candidate_json({"audio \"1\"", -1, ""}),
            R"({"sdpMid":"audio \"1\"","sdpMLineIndex":-1,"candidate":""})");
  EXPECT_EQ(ice_candidate_json({"", -2147483647 - 1, "c"}),
            R"({"sdpMid":"","sdpMLineIndex":-2147483648,"candidate":"c"})");
}

// One table row. An empty error means the text must read; otherwise reading must fail with exactly
// this message.
struct ReadCase {
  std::string_view text;
  std::string_view error;  // empty: reads
};

class IceCandidateReadTest : public testing::TestWithParam<ReadCase> {};

// A row that reads is written back with ice_candidate_json and read again, and the result must
// equal the first read. So the writer must keep every field the reader keeps. A failing row must
// match the error text exactly, including its line and column.
TEST_P(IceCandidateReadTest, FollowsTheRecordRules) {
  const auto& c = GetParam();
  const auto read = json::from_text<IceCandidateJson>(c.text);
  if (c.error.empty()) {
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(json::from_text<IceCandidateJson>(ice_candidate_json(*read)), read);
  } else {
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().to_string(), c.error);
  }
}

// Rows: keys in any order, with an unknown key (usernameFragment) ignored. A three-element array
// is read by position, with the i32 maximum accepted. 2147483648 is rejected as out of i32 range.
// null and 1.0 are wrong types. A missing sdpMLineIndex is reported at column 30, the closing
// brace. A two-element array fails on length.
INSTANTIATE_TEST_SUITE_P(
    Cases, IceCandidateReadTest,
    testing::Values(ReadCase{R"({"candidate":"c","sdpMLineIndex":-1,"sdpMid":"0","usernameFragment":"x"})", ""},
                    ReadCase{R"(["0",2147483647,"c"])", ""},
                    ReadCase{R"({"sdpMid":"0","sdpMLineIndex":2147483648,"candidate":"c"})",
                             "invalid value: integer `2147483648`, expected i32 at line 1 column 40"},
                    ReadCase{R"({"sdpMid":"0","sdpMLineIndex":null,"candidate":"c"})",
                             "invalid type: null, expected i32 at line 1 column 34"},
                    ReadCase{R"({"sdpMid":"0","sdpMLineIndex":1.0,"candidate":"c"})",
                             "invalid type: floating point `1.0`, expected i32 at line 1 column 33"},
                    ReadCase{R"({"sdpMid":"0","candidate":"c"})", "missing field `sdpMLineIndex` at line 1 column 30"},
                    ReadCase{R"(["0",1])",
                             "invalid length 2, expected struct IceCandidateJson with 3 elements at line 1 column 7"}));

class RegionsReadTest : public testing::TestWithParam<ReadCase> {};

// Reads through from_bytes instead of from_text, and only checks whether the read succeeds;
// regions are not written back here.
TEST_P(RegionsReadTest, FollowsTheRecordRules) {
  const auto& c = GetParam();
  const auto read = json::from_bytes<RegionsResponse>(c.text);
  if (c.error.empty()) {
    EXPECT_TRUE(read) << read.error().to_string();
  } else {
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().to_string(), c.error);
  }
}

// Rows: an empty list passes. One element as an object with extra keys and another as a
// one-element array both read. The second element missing url fails at column 47. A map where the
// list belongs fails. Any non-space text after the document is rejected as trailing characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionsReadTest,
    testing::Values(
        ReadCase{R"({"regions":[]})", ""},
        ReadCase{R"({"regions":[{"url":"https://a","distance":3,"region":"eu"},["https://b"]]})", ""},
        ReadCase{R"({"regions":[{"url":"https://a"},{"region":"eu"}]})", "missing field `url` at line 1 column 47"},
        ReadCase{R"({"regions":{"url":"https://a"}})", "invalid type: map, expected a sequence at line 1 column 11"},
        ReadCase{R"({"regions":[]} x)", "trailing characters at line 1 column 16"}));

// Entries keep the server's order ("b" before "a"), and each one is reduced to its url; unknown
// keys such as "x" are dropped.
TEST(RegionsReadTest, KeepsTheServersOrderAndOnlyTheUrl) {
  const auto read = json::from_bytes<RegionsResponse>(R"({"regions":[{"url":"b","x":1},{"url":"a"}]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (RegionsResponse{{{"b"}, {"a"}}}));
}

// buffered picks the path. When true, the parsed tree goes through BufferedValue::from_json and
// then from_buffered; when false, it goes straight through from_value.
struct TreeCase {
  std::string_view text;
  bool buffered;
  std::optional<OverwriteTarget> target;  // nullopt: fails with `error`
  std::string_view error;
};

class OverwriteTargetTreeTest : public testing::TestWithParam<TreeCase> {};

TEST_P(OverwriteTargetTreeTest, ReadsTheSameFormsAsText) {
  const auto& c = GetParam();
  const auto tree = json::parse(c.text);
  // Every row's text must parse. The failure under test is only in reading an OverwriteTarget from
  // the tree.
  ASSERT_TRUE(tree);
  const auto read = c.buffered ? json::from_buffered<OverwriteTarget>(json::BufferedValue::from_json(*tree))
                               : json::from_value<OverwriteTarget>(*tree);
  if (c.target) {
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(*read, *c.target);
  } else {
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().to_string(), c.error);
  }
}

// Rows: type given as a string, or as a one-key map whose value is null; a non-null map value
// fails, expecting unit. An unknown variant's message lists role and member. The integer 1 reads
// as member only on the buffered path; the direct tree path rejects it. id must be a decimal
// string. Messages from a tree carry no line or column. The array form is read by position, but a
// map variant inside an array is rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverwriteTargetTreeTest,
    testing::Values(
        TreeCase{R"({"type":"role","id":"5"})", false, OverwriteTarget::role(Snowflake(5)), ""},
        TreeCase{R"({"type":{"member":null},"id":"7"})", false, OverwriteTarget::member(Snowflake(7)), ""},
        TreeCase{R"({"type":{"member":null},"id":"7"})", true, OverwriteTarget::member(Snowflake(7)), ""},
        TreeCase{R"({"type":{"member":1},"id":"7"})", false, std::nullopt, "invalid type: integer `1`, expected unit"},
        TreeCase{R"({"type":{"admin":null},"id":"7"})", false, std::nullopt,
                 "unknown variant `admin`, expected `role` or `member`"},
        TreeCase{R"({"type":1,"id":"7"})", true, OverwriteTarget::member(Snowflake(7)), ""},
        TreeCase{R"({"type":1,"id":"7"})", false, std::nullopt,
                 "invalid type: integer `1`, expected variant identifier"},
        TreeCase{R"({"type":"role","id":7})", false, std::nullopt,
                 "invalid type: integer `7`, expected an unsigned 64-bit integer as a decimal string"},
        TreeCase{R"({"id":"7"})", false, std::nullopt, "missing field `type`"},
        TreeCase{R"({"type":"role","x":"7"})", false, std::nullopt, "missing field `id`"},
        TreeCase{R"(["member","9"])", false, OverwriteTarget::member(Snowflake(9)), ""},
        TreeCase{R"([{"member":null},"9"])", false, std::nullopt, "invalid type: map, expected variant identifier"}));

// kind() and id() give back what the factory was given. Writing uses the string form of type and
// writes id as a decimal string.
TEST(OverwriteTargetTest, AccessorsGiveKindAndId) {
  const auto member = OverwriteTarget::member(Snowflake(11));
  EXPECT_EQ(member.kind(), OverwriteTargetKind::Member);
  EXPECT_EQ(member.id(), Snowflake(11));
  EXPECT_EQ(OverwriteTarget::role(Snowflake(3)).kind(), OverwriteTargetKind::Role);
  EXPECT_EQ(json::to_string(member).value(), R"({"type":"member","id":"11"})");
}

}  // namespace
}  // namespace zun::model
