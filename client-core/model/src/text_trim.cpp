/*
 * Trims Unicode white space from both ends of UTF-8 text and counts its code points, returning
 * views instead of copies.
 */
#include "model/text_trim.h"

#include <cstdint>
#include <optional>

#include "base/utf8.h"

namespace zun::model {
namespace {

using utf8::decode_at;
using utf8::decode_before;

}  // namespace

// Besides the listed code points, every space from U+2000 to U+200A counts as white space.
bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto decoded = decode_at(text, begin);
    // An undecodable byte stops trimming and is kept as content.
    if (!decoded || !is_unicode_white_space(decoded->code_point)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  // Stopping at begin means text that is all white space yields an empty view without being
  // scanned twice.
  while (end > begin) {
    auto decoded = decode_before(text, end);
    if (!decoded || !is_unicode_white_space(decoded->code_point)) break;
    end -= decoded->length;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    auto decoded = decode_at(text, pos);
    // Each undecodable byte counts as one code point, so "a\xFF" counts 2.
    pos += decoded ? decoded->length : 1;
  }
  return count;
}

}  // namespace zun::model
