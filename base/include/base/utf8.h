#pragma once
// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF): the one
// decoder behind the JSON reader and writer, thread names, file names and text trimming.
//
//   zun::utf8::is_valid(text)             // the whole text
//   zun::utf8::decode_at(text, pos)       // the character starting at pos, or nullopt
//   zun::utf8::decode_before(text, end)   // the character ending exactly at end
//   zun::utf8::cut(text, max_bytes)       // the longest prefix of at most max_bytes
//                                         // that splits no character
//   zun::utf8::append(out, code_point)    // encodes one scalar value

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace zun::utf8 {

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes, 1 to 4
};

inline std::optional<Decoded> decode_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

inline bool is_continuation(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }

// The character that ends exactly at `end`, if the bytes before it form one.
inline std::optional<Decoded> decode_before(std::string_view text, std::size_t end) {
  std::size_t start = end;
  for (int back = 0; back < 4 && start > 0; ++back) {
    --start;
    if (!is_continuation(text[start])) {
      auto decoded = decode_at(text, start);
      if (decoded && start + decoded->length == end) return decoded;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

namespace detail {
inline std::uint64_t load_word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  return w;
}
}  // namespace detail

// Length of the longest valid prefix: text.size() when the whole text is valid.
inline std::size_t valid_prefix(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text.size() - pos >= 8) {
      // ASCII runs need no decoding: go straight to the next non-ASCII byte.
      const std::uint64_t highs = detail::load_word(text.data() + pos) & kHighBits;
      if (highs == 0) {
        pos += 8;
        continue;
      }
      pos += static_cast<std::size_t>(__builtin_ctzll(highs)) >> 3;
    }
    const auto decoded = decode_at(text, pos);
    if (!decoded) return pos;
    pos += decoded->length;
  }
  return pos;
}

inline bool is_valid(std::string_view text) { return valid_prefix(text) == text.size(); }

// At most max_bytes, cut before a character's continuation bytes (the text itself is
// not checked: an invalid text stays invalid).
inline std::string_view cut(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && is_continuation(text[end])) --end;
  return text.substr(0, end);
}

inline void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace zun::utf8
