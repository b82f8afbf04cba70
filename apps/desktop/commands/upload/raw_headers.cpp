// Reading a raw body's headers.

#include <charconv>

#include "upload/upload.h"

namespace zun::desktop::upload {
namespace {

// Value of one hex digit in either case, or -1, which leaves a malformed escape in decode_filename
// as literal text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  // An ASCII byte is a whole sequence by itself.
  if (c < 0x80) return 1;
  std::size_t n = 0;
  // lo and hi bound the second byte; they narrow for E0, ED, F0 and F4, so overlong forms,
  // surrogates and code points past U+10FFFF are refused.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5 to FF and stray continuation bytes cannot start a sequence.
    return 0;
  }
  // A sequence cut short by the end of the text is invalid.
  if (s.size() < n) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return n;
}

// Each maximal invalid prefix (a bad lead byte, or a lead byte with the continuation bytes
// that still fit it) becomes one U+FFFD.
std::size_t invalid_run(std::string_view s) {
  const auto c = static_cast<unsigned char>(s[0]);
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else return 1;
  // Counts the lead plus the continuation bytes that still fit and stops at the first misfit; for
  // E2 82 41 it gives 2, so 41 is then read as 'A'.
  std::size_t i = 1;
  for (; i < n && i < s.size(); ++i) {
    const auto d = static_cast<unsigned char>(s[i]);
    if (i == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF)) break;
  }
  return i;
}

}  // namespace

// Only the first header with exactly this case-sensitive name is considered; a later duplicate is
// never used, even when the first is unreadable.
std::optional<std::string_view> readable_header(const std::vector<std::pair<std::string, std::string>>& headers,
                                                std::string_view name) {
  std::optional<std::string_view> value;
  for (const auto& [key, text] : headers) {
    if (key == name) {
      value = text;
      break;
    }
  }
  if (!value) return std::nullopt;
  for (char ch : *value) {
    const auto c = static_cast<unsigned char>(ch);
    // DEL and every byte from 0x80 up make the whole value unreadable.
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return value;
}

std::optional<std::uint64_t> parse_id(std::string_view text) {
  // One leading plus is dropped because from_chars refuses it; "+42" gives 42, while "++1", "-1"
  // and " 1" fail the front check.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text as in "42x", or a value past 2^64 - 1, gives nullopt.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string decode_filename(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after the %, so "%4" and "%zz" stay literal; "a%20b" becomes
    // "a b".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  std::string out;
  out.reserve(bytes.size());
  std::string_view rest(bytes);
  while (!rest.empty()) {
    if (const std::size_t n = utf8_sequence(rest); n > 0) {
      out.append(rest.substr(0, n));
      rest.remove_prefix(n);
    } else {
      // For example "%FF" decodes to the lone byte FF, which cannot lead a sequence and so becomes
      // one U+FFFD.
      out.append("\xEF\xBF\xBD");
      rest.remove_prefix(invalid_run(rest));
    }
  }
  return out;
}

}  // namespace zun::desktop::upload
