/*
 * Tests the two percent encoders byte by byte, so multi-byte UTF-8 and NUL are each encoded per
 * byte as uppercase %XX. The path-segment encoder keeps letters, digits and "-._~" but fully
 * encodes a lone "." or "..", while "..." stays. The query-value encoder keeps only letters and
 * digits.
 */
#include "model/percent_encoding.h"

#include <gtest/gtest.h>

namespace zun::model {
namespace {

struct Row {
  std::string_view input;
  std::string_view expected;
};

TEST(PercentEncodingTest, PathSegmentKeepsUnreservedBytesOnly) {
  const Row rows[] = {
      {"abcXYZ019", "abcXYZ019"},
      {"a-b_c.d~e", "a-b_c.d~e"},
      {"ab/c", "ab%2Fc"},
      {" ab/c ", "%20ab%2Fc%20"},
      {"../admin", "..%2Fadmin"},
      {"..\\x", "..%5Cx"},
      {"?#&=+%", "%3F%23%26%3D%2B%25"},
      {"@", "%40"},
      {"\xC3\xA7", "%C3%A7"},
      {std::string_view("a\0b", 3), "a%00b"},
      {"...", "..."},
      {"", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(percent_encode_path_segment(row.input), row.expected) << row.input;
  }
}

// A code of "." or ".." must not become a dot segment that moves the request elsewhere.
TEST(PercentEncodingTest, PathSegmentNeverYieldsADotSegment) {
  EXPECT_EQ(percent_encode_path_segment("."), "%2E");
  EXPECT_EQ(percent_encode_path_segment(".."), "%2E%2E");
}

TEST(PercentEncodingTest, QueryValueKeepsLettersAndDigitsOnly) {
  const Row rows[] = {
      {"a b", "a%20b"},
      {"ab", "ab"},
      {"a.b@c-d", "a%2Eb%40c%2Dd"},
      {"~_", "%7E%5F"},
      {"x&email=y", "x%26email%3Dy"},
      {"\xC4\xB0", "%C4%B0"},
      {"", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(percent_encode_query_value(row.input), row.expected) << row.input;
  }
}

}  // namespace
}  // namespace zun::model
