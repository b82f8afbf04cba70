/*
 * Tests the fixed-width text forms in which native errors cross the bridge, and how they decode
 * back. An RtcError travels as eight hex digits of type, eight of detail, two for the cause flag
 * and four for the SCTP cause, followed by the message. An SdpParseError travels as eight hex
 * digits giving the line's length, then the line, then the description. Malformed texts never fail
 * to decode: they give zero fields, with the whole text as the message or description. The last
 * test checks that invalid UTF-8 becomes U+FFFD.
 */
#include <gtest/gtest.h>

#include <string>

#include "webrtc_bridge/errors.h"

namespace {

using zun::duzerev_ffi::decode_rtc_error_text;
using zun::duzerev_ffi::rtc_error_text;
using NativeError = zun::duzerev_ffi::RtcError;
using zun::libwebrtc::RtcErrorType;

TEST(RtcErrorText, EncodesFixedWidthFields) {
  NativeError empty{.error_type = 3, .message = "", .error_detail = 0};
  // Type 3 as "00000003", detail "00000000", flag "00" and cause "0000": 22 characters and no
  // message.
  EXPECT_EQ(rtc_error_text(empty), "0000000300000000000000");
  EXPECT_EQ(rtc_error_text(empty).size(), 22u);
  EXPECT_EQ(decode_rtc_error_text(rtc_error_text(empty)), empty);

  NativeError cause{.error_type = 11,
                    .message = "abort",
                    .error_detail = 7,
                    .has_sctp_cause_code = true,
                    .sctp_cause_code = 0x1234};
  auto text = rtc_error_text(cause);
  // Bytes 16..21 hold flag "01" and the cause 0x1234 as "1234".
  EXPECT_EQ(text.substr(16, 6), "011234");
  EXPECT_EQ(text, "0000000b00000007011234abort");
  EXPECT_EQ(decode_rtc_error_text(text), cause);
}

TEST(RtcErrorText, DecodeTable) {
  struct Row {
    std::string text;
    std::int32_t type;
    std::int32_t detail;
    bool has_cause;
    std::uint16_t cause;
    std::string message;
    RtcErrorType mapped;
  };
  // One character short of the 22-character header.
  const std::string whole21 = "000000060000000000000";
  const std::string bad_hex = "0000000600000000000x00msg";
  const std::string multibyte =
      "000000\xc3\xa9"
      "00000000000000msg";  // é spans 6..7
  const std::string split =
      "0000000\xc3\xa9"
      "0000000000000msg";  // é spans 7..8
  // The rows show several decoding rules. A leading '+' and upper-case hex are accepted, and bytes
  // past the header become the message. Type 12, detail 9 and flag 02 decode to zeros. A short
  // text, bad hex or a non-ASCII byte in the header leaves the whole text as the message.
  const Row rows[] = {
      {"0000000600000000000000", 6, 0, false, 0, "", RtcErrorType::InvalidState},
      {"0000000a00000002010004abcd", 10, 2, true, 4, "abcd", RtcErrorType::Internal},
      {"0000000c00000009020000", 0, 0, false, 0, "", RtcErrorType::Internal},
      {"+000000600000000000000", 6, 0, false, 0, "", RtcErrorType::InvalidState},
      {"0000000A00000000000000", 10, 0, false, 0, "", RtcErrorType::Internal},
      {"00000006000000000000000", 6, 0, false, 0, "0", RtcErrorType::InvalidState},
      {whole21, 0, 0, false, 0, whole21, RtcErrorType::Internal},
      {bad_hex, 0, 0, false, 0, bad_hex, RtcErrorType::Internal},
      {multibyte, 0, 0, false, 0, multibyte, RtcErrorType::Internal},
      {split, 0, 0, false, 0, split, RtcErrorType::Internal},
      {"00000006000000000000+", 0, 0, false, 0, "00000006000000000000+", RtcErrorType::Internal},
      {"", 0, 0, false, 0, "", RtcErrorType::Internal},
  };
  for (const auto& row : rows) {
    auto got = decode_rtc_error_text(row.text);
    EXPECT_EQ(got.error_type, row.type) << row.text;
    EXPECT_EQ(got.error_detail, row.detail) << row.text;
    EXPECT_EQ(got.has_sctp_cause_code, row.has_cause) << row.text;
    EXPECT_EQ(got.sctp_cause_code, row.cause) << row.text;
    EXPECT_EQ(got.message, row.message) << row.text;
    // rtc_error_from_text decodes the same text straight to the library-side error; in these rows
    // type 6 maps to InvalidState and every other type to Internal.
    auto mapped = zun::libwebrtc::rtc_error_from_text(row.text);
    EXPECT_EQ(mapped.error_type, row.mapped) << row.text;
    EXPECT_EQ(mapped.message, row.message) << row.text;
  }
}

TEST(RtcErrorText, DisplayForm) {
  zun::libwebrtc::RtcError e{RtcErrorType::InvalidState, "closed"};
  // The display form is "an RtcError occurred: <type name> - <message>" and keeps the separator
  // even for an empty message.
  EXPECT_EQ(e.to_string(), "an RtcError occurred: InvalidState - closed");
  EXPECT_EQ((zun::libwebrtc::RtcError{RtcErrorType::Internal, ""}).to_string(), "an RtcError occurred: Internal - ");
  EXPECT_EQ(zun::libwebrtc::to_string(RtcErrorType::InvalidSdp), "InvalidSdp");
}

TEST(SdpParseErrorText, EncodesAndDecodes) {
  using zun::duzerev_ffi::sdp_parse_error_text;
  using zun::libwebrtc::decode_sdp_parse_error_text;
  struct Row {
    std::string line, description, text;
  };
  // 300 is 0x12c, so the length field reads "0000012c".
  const std::string line300(300, 'x');
  const Row rows[] = {
      {"a=bad", "Invalid value", "00000005a=badInvalid value"},
      {"", "Expect line: v=", "00000000Expect line: v="},
      {"m=x", "", "00000003m=x"},
      {line300, "too long", "0000012c" + line300 + "too long"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(sdp_parse_error_text(row.line, row.description), row.text);
    auto got = decode_sdp_parse_error_text(row.text);
    EXPECT_EQ(got.line, row.line);
    EXPECT_EQ(got.description, row.description);
  }
  // N = 5, a five-byte line and the rest as the description.
  auto five = decode_sdp_parse_error_text("00000005hellothe rest");
  EXPECT_EQ(five.line, "hello");
  EXPECT_EQ(five.description, "the rest");
  EXPECT_EQ(five.to_string(), "Failed to parse sdp: hello - the rest");
  // A leading '+' in the length field is accepted, so "+0000005" reads as 5.
  EXPECT_EQ(decode_sdp_parse_error_text("+0000005hello").line, "hello");
  // Malformed texts never read past the end: the whole text becomes the description.
  for (std::string bad : {"0000", "0000zz05hello", "000000ffshort", "+"}) {
    auto got = decode_sdp_parse_error_text(bad);
    EXPECT_EQ(got.line, "") << bad;
    EXPECT_EQ(got.description, bad) << bad;
  }
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  using zun::duzerev_ffi::to_valid_utf8;
  const std::string fffd = "\xEF\xBF\xBD";
  struct Row {
    std::string in, out;
  };
  const Row rows[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\xFFz", "a" + fffd + "z"},
      {"a\xC3", "a" + fffd},
      {"\xE2\x82", fffd},                    // truncated three-byte form: one U+FFFD
      {"\xED\xA0\x80", fffd + fffd + fffd},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", fffd + fffd},  // overlong
  };
  // The input is printed with any failing row.
  for (const auto& row : rows) EXPECT_EQ(to_valid_utf8(row.in), row.out) << row.in;
}

}  // namespace
