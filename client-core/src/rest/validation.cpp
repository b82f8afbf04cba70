/*
 * Checks outgoing message text and parses voice identities of the form v_<number>_<number>.
 * Content goes through the full model check unless it is blank and has attachments. In that case
 * only its length and control characters are checked. Numbers are accepted only in canonical
 * decimal form.
 */
#include "client_core/validation.h"

#include <fmt/format.h>

#include "model/text_trim.h"

namespace zun::client_core {

namespace {

// A Cc character other than tab, line feed and carriage return (U+0085 is two bytes: C2 85).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return true;
    // C2 followed by 80..9F is the UTF-8 form of U+0080..U+009F; a C2 that ends the text is not
    // flagged.
    if (c == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

std::optional<std::uint64_t> parse_canonical_u64(std::string_view digits) {
  // Rejects empty text and leading zeros, so "0" parses but "07" does not.
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Checks for overflow before multiplying: 18446744073709551615 parses, while
    // 18446744073709551616 is rejected.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

}  // namespace

std::optional<model::ClientError> validate_outgoing_content(std::string_view content, std::size_t attachment_count) {
  if (attachment_count == 0 || !model::is_blank(content)) return model::check_message_content(content);
  if (model::count_code_points(content) > model::kMessageContentMaxChars) {
    return model::ClientError::validation("content",
                                          fmt::format("must be at most {} characters", model::kMessageContentMaxChars));
  }
  if (has_control_character(content)) return model::ClientError::validation("content", "control characters");
  return std::nullopt;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_voice_identity(std::string_view identity) {
  if (identity.size() < 2 || !identity.starts_with("v_")) return std::nullopt;
  std::string_view rest = identity.substr(2);
  // Splits at the first underscore after the prefix, so v_12_34 gives {12, 34}, while v_1_2_3
  // fails because "2_3" is not a number.
  auto sep = rest.find('_');
  if (sep == std::string_view::npos) return std::nullopt;
  auto first = parse_canonical_u64(rest.substr(0, sep));
  auto second = parse_canonical_u64(rest.substr(sep + 1));
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

}  // namespace zun::client_core
