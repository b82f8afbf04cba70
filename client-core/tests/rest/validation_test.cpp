/*
 * Table tests for two client-side checks. validate_outgoing_content must give no error for
 * acceptable message text, or exactly one validation error on the field "content" with the
 * expected message. parse_voice_identity must turn an identity of the form v_<number>_<number>
 * into a pair of 64-bit values, or give nothing.
 */
#include <string>

#include <gtest/gtest.h>

#include "client_core/validation.h"

namespace zun::client_core {
namespace {

// Appends n copies of unit; n of 0 gives the empty string. The tables use it to reach the length
// limits exactly.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The table pins down the validator's order. Empty or blank text passes only with an attachment,
// and over-long text fails whatever the attachments. A lone "\x0b" reports "must not be blank"
// without attachments but "control characters" with one, so the blank check is reported first when
// nothing else is sent. Tab, newline and carriage return pass.
TEST(ValidateOutgoingContent, EdgeCases) {
  struct Case {
    std::string content;
    std::size_t attachments;
    const char* message;  // nullptr: passes
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // outside the BMP: one character, four bytes
  // The limit counts characters, not bytes. 2000 four-byte characters plus 2000 "b" is 10000 bytes
  // but 4000 characters, so it passes. 4001 such characters fail. Blank over-long text with an
  // attachment gets its own message: "must be at most 4000 characters".
  const Case cases[] = {
      {"", 0, "must be 1 to 4000 characters"},
      {"", 1, nullptr},
      {"   ", 0, "must not be blank"},
      {"   ", 1, nullptr},
      {"hello", 0, nullptr},
      {"hello", 3, nullptr},
      {repeat("a", 4000), 0, nullptr},
      {repeat("a", 4001), 0, "must be 1 to 4000 characters"},
      {repeat("a", 4001), 1, "must be 1 to 4000 characters"},
      {repeat(emoji, 2000) + repeat("b", 2000), 0, nullptr},
      {repeat(emoji, 4001), 0, "must be 1 to 4000 characters"},
      {repeat(" ", 4001), 1, "must be at most 4000 characters"},
      {repeat(" ", 4000), 1, nullptr},
      {"a\tb\nc\rd", 0, nullptr},
      {std::string("a\0b", 3), 0, "control characters"},
      {"a\x1b"
       "b",
       0, "control characters"},
      {"a\x7f", 0, "control characters"},
      {"a\xC2\x85", 0, "control characters"},
      {"\x0b", 0, "must not be blank"},
      {"\x0b", 1, "control characters"},
      {"\xC2\xA0\xC2\xA0", 0, "must not be blank"},
      {"\xC2\xA0\xC2\xA0", 1, nullptr},
      {" \xC2\x85 ", 1, "control characters"},
      {"\xC2\xA0", 1, nullptr},
  };
  for (const auto& c : cases) {
    auto got = validate_outgoing_content(c.content, c.attachments);
    // The label takes the first 12 bytes and may cut a multi-byte character; it is only printed on
    // failure.
    const std::string label = c.content.substr(0, 12) + " / " + std::to_string(c.attachments);
    if (!c.message) {
      // gtest evaluates the streamed message only when the expectation fails, that is when got
      // holds an error, so dereferencing got here is reached only in that case.
      EXPECT_FALSE(got.has_value()) << label << ": " << got->to_string();
      continue;
    }
    // Each ASSERT ends the test at the first broken link in the chain: error, API error,
    // Validation kind, one entry.
    ASSERT_TRUE(got.has_value()) << label;
    const auto* api = got->api_error();
    ASSERT_NE(api, nullptr) << label;
    const auto* validation = std::get_if<model::ApiError::Validation>(&api->kind());
    ASSERT_NE(validation, nullptr) << label;
    ASSERT_EQ(validation->errors.size(), 1u) << label;
    EXPECT_EQ(validation->errors[0].field, "content") << label;
    EXPECT_EQ(validation->errors[0].message, c.message) << label;
  }
}

// Accepted identities are "v_", then two decimal values with no leading zero, no sign and no extra
// part, each within 64 bits. 18446744073709551615 is accepted and one more is refused. "V_" and
// "x_" are refused.
TEST(ParseVoiceIdentity, Table) {
  using Pair = std::pair<std::uint64_t, std::uint64_t>;
  struct Case {
    const char* identity;
    std::optional<Pair> expected;
  };
  const Case cases[] = {
      {"v_42_7", Pair{42, 7}},
      {"v_0_0", Pair{0, 0}},
      {"v_18446744073709551615_1", Pair{18446744073709551615ull, 1}},
      {"v_042_7", std::nullopt},
      {"v_42_07", std::nullopt},
      {"v__7", std::nullopt},
      {"v_42_", std::nullopt},
      {"v_42", std::nullopt},
      {"v_4a_7", std::nullopt},
      {"x_42_7", std::nullopt},
      {"v_42_7_9", std::nullopt},
      {"v_18446744073709551616_1", std::nullopt},
      {"v_99999999999999999999_1", std::nullopt},
      {"v_+1_2", std::nullopt},
      {"v_", std::nullopt},
      {"v", std::nullopt},
      {"", std::nullopt},
      {"V_1_2", std::nullopt},
  };
  // The optional pairs compare directly, so std::nullopt matches only a refused identity.
  for (const auto& c : cases) EXPECT_EQ(parse_voice_identity(c.identity), c.expected) << c.identity;
}

}  // namespace
}  // namespace zun::client_core
