#include <gtest/gtest.h>

#include "model/file_names.h"

namespace {

using zun::model::make_safe_file_name;

TEST(SafeFileName, ReplacesEachForbiddenCharacterByOneUnderscore) {
  struct Row {
    std::string in;
    std::string want;
  };
  const Row rows[] = {
      {"a/b:c.txt", "a_b_c.txt"},
      {"tab\there", "tab_here"},
      {"line\nfeed", "line_feed"},
      {"\\*?\"<>|", "_______"},
      {std::string("nul\0x", 5), "nul_x"},
      {"del\x7f", "del_"},
      {"c1\xc2\x80-\xc2\x9f", "c1_-_"},          // U+0080 and U+009F: two bytes, one character
      {"nbsp\xc2\xa0kept", "nbsp\xc2\xa0kept"},  // U+00A0 is the first kept one
      {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
      {"\xf0\x9f\x98\x80.png", "\xf0\x9f\x98\x80.png"},
      {" .. CON .", " .. CON ."},  // dots, spaces and device names are not this step's business
      {"", ""},
      // Bytes that are not UTF-8 become underscores too.
      {"bad\xff\xc3", "bad__"},
  };
  for (const auto& row : rows) EXPECT_EQ(make_safe_file_name(row.in), row.want) << row.in;
}

TEST(SafeFileName, LongNamesPassUnchanged) {
  const std::string name(1000, 'n');
  EXPECT_EQ(make_safe_file_name(name), name);
}

}  // namespace
