/*
 * Encodes and decodes the bridge's error records as flat text, and turns arbitrary bytes into
 * valid UTF-8. An RtcError record becomes a 22-character hex header (type, detail, SCTP flag,
 * cause) followed by the message. An SDP parse error becomes an 8-digit hex line length, then the
 * line, then the description. Each decoder accepts only a well-formed header; anything else is
 * kept whole as the message or description, so bad text degrades instead of failing. The libwebrtc
 * part maps decoded records onto the program's error types and their display strings.
 */
#include "webrtc_bridge/errors.h"

#include <optional>

#include <fmt/format.h>

namespace zun::duzerev_ffi {

std::string rtc_error_text(const RtcError& error) {
  // Fixed widths 8+8+2+4 give a 22-character header. Example: type 6, detail 0, no cause code,
  // message "closed" becomes "0000000600000000000000closed".
  return fmt::format("{:08x}{:08x}{:02x}{:04x}{}", static_cast<std::uint32_t>(error.error_type),
                     static_cast<std::uint32_t>(error.error_detail), error.has_sctp_cause_code ? 1u : 0u,
                     error.sctp_cause_code, error.message);
}

namespace {

// True unless the byte is a UTF-8 continuation byte (0x80..0xBF), so a cut at `at` does not split
// a character. The caller must keep `at` below the size.
bool starts_character(std::string_view text, std::size_t at) {
  auto byte = static_cast<unsigned char>(text[at]);
  return byte < 0x80 || byte > 0xBF;
}

// An unsigned hex field of exactly `width` characters; one leading '+' may take a position.
std::optional<std::uint32_t> hex_field(std::string_view field) {
  if (field.empty()) return std::nullopt;
  // A lone '+' or an empty field fails; upper- and lower-case digits are both accepted.
  std::size_t i = field.front() == '+' ? 1 : 0;
  if (i == field.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (; i < field.size(); ++i) {
    char c = field[i];
    std::uint32_t digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

RtcError decode_rtc_error_text(std::string_view text) {
  RtcError whole{.error_type = 0, .message = std::string(text)};
  // A text shorter than the header, or one whose field boundaries fall inside a multi-byte
  // character, is kept whole as the message with type 0.
  if (text.size() < 22) return whole;
  for (std::size_t at : {8u, 16u, 18u}) {
    if (!starts_character(text, at)) return whole;
  }
  // The message start must also be a character start, except when the text ends exactly at the
  // header.
  if (text.size() > 22 && !starts_character(text, 22)) return whole;
  auto type = hex_field(text.substr(0, 8));
  auto detail = hex_field(text.substr(8, 8));
  auto flag = hex_field(text.substr(16, 2));
  auto cause = hex_field(text.substr(18, 4));
  if (!type || !detail || !flag || !cause) return whole;
  RtcError out;
  // Types outside 1..11 and details outside 1..7 collapse to 0 instead of failing the decode.
  out.error_type = *type >= 1 && *type <= 11 ? static_cast<std::int32_t>(*type) : 0;
  out.error_detail = *detail >= 1 && *detail <= 7 ? static_cast<std::int32_t>(*detail) : 0;
  // Only a flag of exactly 1 counts; a flag of 2 decodes as false.
  out.has_sctp_cause_code = *flag == 1;
  out.sctp_cause_code = static_cast<std::uint16_t>(*cause);
  out.message = std::string(text.substr(22));
  return out;
}

std::string sdp_parse_error_text(std::string_view line, std::string_view description) {
  // Example: line "a=x" and description "bad" give "00000003a=xbad".
  return fmt::format("{:08x}{}{}", static_cast<std::uint32_t>(line.size()), line, description);
}

// Valid UTF-8 passes through unchanged. Each invalid lead byte, and each broken sequence's maximal
// valid prefix, becomes one U+FFFD (EF BF BD).
std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // Lead bytes 0x80..0xC1 and 0xF5..0xFF keep len 0. The narrowed second-byte ranges reject
    // overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // Maximal subpart: consume the valid prefix, replace it once if the sequence breaks.
    std::size_t j = 1;
    bool ok = true;
    for (; j < len; ++j) {
      if (i + j >= n) {
        ok = false;
        break;
      }
      unsigned char c = s[i + j];
      // Only the byte right after the lead uses the narrowed range; later continuation bytes take
      // the full 0x80..0xBF.
      unsigned char l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
      if (c < l || c > h) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Example: E2 82 followed by 'A' breaks at j=2. Both bytes become one U+FFFD, and 'A' is
      // read as the next character.
      i += j;
    }
  }
  return out;
}

}  // namespace zun::duzerev_ffi

namespace zun::libwebrtc {

std::string_view to_string(RtcErrorType type) {
  switch (type) {
    case RtcErrorType::Internal:
      return "Internal";
    case RtcErrorType::InvalidSdp:
      return "InvalidSdp";
    case RtcErrorType::InvalidState:
      return "InvalidState";
  }
  // A value outside the three enumerators falls back to "Internal".
  return "Internal";
}

std::string RtcError::to_string() const {
  return fmt::format("an RtcError occurred: {} - {}", libwebrtc::to_string(error_type), message);
}

RtcError rtc_error_from_record(const duzerev_ffi::RtcError& record) {
  // Only record type 6 maps to InvalidState; every other type, success included, becomes Internal.
  return RtcError{record.error_type == 6 ? RtcErrorType::InvalidState : RtcErrorType::Internal, record.message};
}

std::string SdpParseError::to_string() const { return fmt::format("Failed to parse sdp: {} - {}", line, description); }

SdpParseError decode_sdp_parse_error_text(std::string_view text) {
  SdpParseError whole{.line = {}, .description = std::string(text)};
  if (text.size() < 8) return whole;
  std::uint32_t n = 0;
  std::size_t i = text.front() == '+' ? 1 : 0;
  if (i == 8) return whole;
  for (; i < 8; ++i) {
    char c = text[i];
    std::uint32_t digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return whole;
    n = n * 16 + digit;
  }
  // The declared length must fit in what follows the prefix; otherwise the whole text becomes the
  // description with an empty line. Example: "00000003a=xbad" gives line "a=x" and description
  // "bad".
  if (n > text.size() - 8) return whole;
  return SdpParseError{std::string(text.substr(8, n)), std::string(text.substr(8 + n))};
}

}  // namespace zun::libwebrtc
