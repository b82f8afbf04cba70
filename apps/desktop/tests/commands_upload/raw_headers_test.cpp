// Reading a raw body's headers: readability, the identifier syntax and file-name decoding.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "upload/upload.h"

namespace zun::desktop {
namespace {

// Builds a body over a fresh anonymous memfd, keeping the headers in the given order, duplicates
// included.
RawBody body_with(std::vector<std::pair<std::string, std::string>> headers) {
  return RawBody(::memfd_create("raw-headers-test", MFD_CLOEXEC), 0, std::move(headers));
}

// A value is returned only if every byte is visible ASCII, a space or a tab; control bytes, DEL
// and non-ASCII bytes give nullopt, as does a missing name. The first duplicate wins, and empty or
// space-padded values come back untrimmed.
TEST(RawHeaders, OnlyTheFirstVisibleAsciiValueCounts) {
  const RawBody body = body_with({{"x-a", "first"},
                                  {"x-a", "second"},
                                  {"x-tab", "a\tb"},
                                  {"x-raw", "\xC3\xA9"},
                                  {"x-ctl", "a\x01"},
                                  {"x-del", "a\x7F"},
                                  {"x-empty", ""},
                                  {"x-spaced", " v "}});
  EXPECT_EQ(upload::readable_header(body, "x-a"), "first");
  EXPECT_EQ(upload::readable_header(body, "x-tab"), "a\tb");
  EXPECT_EQ(upload::readable_header(body, "x-raw"), std::nullopt);
  EXPECT_EQ(upload::readable_header(body, "x-ctl"), std::nullopt);
  EXPECT_EQ(upload::readable_header(body, "x-del"), std::nullopt);
  EXPECT_EQ(upload::readable_header(body, "x-empty"), "");
  EXPECT_EQ(upload::readable_header(body, "x-spaced"), " v ");
  EXPECT_EQ(upload::readable_header(body, "x-none"), std::nullopt);
}

// Identifiers are decimal digits with at most one leading plus; whitespace, minus and hex are
// refused. 18446744073709551615 (2^64-1) parses, and one more overflows to nullopt.
TEST(RawHeaders, IdentifiersAreUnsignedDecimalWithAnOptionalPlus) {
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> rows = {
      {"42", 42},
      {"+42", 42},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"4 2", std::nullopt},
      {" 42", std::nullopt},
      {"42 ", std::nullopt},
      {"abc", std::nullopt},
      {"0x1", std::nullopt},
      {"18446744073709551616", std::nullopt}};
  for (const auto& [text, expected] : rows) EXPECT_EQ(upload::parse_id(text), expected) << text;
}

// Escapes decode in either case, while a lone %, a single hex digit or non-hex digits stay
// literal. Bytes that are not valid UTF-8 become U+FFFD: %E2%82 gives one replacement, and %C3%28
// gives a replacement followed by "(". Decoded slashes and dots pass through unchanged.
TEST(RawHeaders, FileNamesArePercentDecodedAndMadeValidUtf8) {
  const std::vector<std::pair<std::string, std::string>> rows = {{"%E2%82%AC.txt", "€.txt"},
                                                                 {"%e2%82%ac.txt", "€.txt"},
                                                                 {"a b.txt", "a b.txt"},
                                                                 {"50%.txt", "50%.txt"},
                                                                 {"%FF.txt", "\xEF\xBF\xBD.txt"},
                                                                 {"%", "%"},
                                                                 {"%4", "%4"},
                                                                 {"%zz", "%zz"},
                                                                 {"", ""},
                                                                 {"%E2%82", "\xEF\xBF\xBD"},
                                                                 {"%C3%28", "\xEF\xBF\xBD("},
                                                                 {"%2F..%2F", "/../"}};
  for (const auto& [text, expected] : rows) EXPECT_EQ(upload::decode_filename(text), expected) << text;
}

}  // namespace
}  // namespace zun::desktop
