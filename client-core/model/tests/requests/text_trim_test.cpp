/*
 * Checks the UTF-8 helpers. White space is tested against an explicit set of code points and their
 * excluded neighbours. Trimming removes only those from both ends and stops at the first invalid
 * byte. The code point count treats the two invalid bytes of "\xFF\xFE" as two.
 */
#include "model/text_trim.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zun::model {
namespace {

TEST(TextTrimTest, WhiteSpaceIsExactlyTheUnicodeSet) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                            0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                            0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : white) EXPECT_TRUE(is_unicode_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
  // Neighbours and look-alikes that are not White_Space.
  const char32_t other[] = {0x00,   0x08,   0x0E,   0x1C,   0x1F,   0x21,   0x84,    0x86,
                            0x9F,   0xA1,   0x167F, 0x180E, 0x1FFF, 0x200B, 0x200C,  0x200D,
                            0x2027, 0x202A, 0x2060, 0x2FFF, 0x3001, 0xFEFF, 0x10FFFF};
  for (char32_t c : other) EXPECT_FALSE(is_unicode_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
}

TEST(TextTrimTest, TrimsBothEnds) {
  struct Row {
    std::string_view input;
    std::string_view expected;
  };
  const Row rows[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r name \r\n", "name"},
      {"\xE3\x80\x80x\xC2\xA0", "x"},                              // ideographic space, no-break space
      {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},                          // line and paragraph separators
      {"\xC2\x85x\xE1\x9A\x80", "x"},                              // next line, ogham space mark
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero width space stays
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},                          // byte-order mark stays
      {"\xC3\xA9 ", "\xC3\xA9"},
      {" a b/c ", "a b/c"},
      {"", ""},
      {"   ", ""},
      {"\xE3\x80\x80", ""},
      // Invalid UTF-8 is never white space: trimming stops there.
      {" \xFF ", "\xFF"},
      {"x \x80", "x \x80"},
      {"\xA0 x", "\xA0 x"},
      {"x\xC2", "x\xC2"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(trim_white_space(row.input), row.expected) << row.input;
  }
}

TEST(TextTrimTest, CountsCodePoints) {
  EXPECT_EQ(count_code_points(""), 0u);
  EXPECT_EQ(count_code_points("abc"), 3u);
  EXPECT_EQ(count_code_points("\xC3\xA9"), 1u);
  EXPECT_EQ(count_code_points("\xF0\x9F\x98\x80x"), 2u);
  EXPECT_EQ(count_code_points("\xFF\xFE"), 2u);
}

}  // namespace
}  // namespace zun::model
