/*
 * Replaces each character not allowed in a file name with "_". This covers C0 controls, DEL and C1
 * controls, the nine reserved punctuation marks, and every byte that does not decode as UTF-8.
 */
#include "model/file_names.h"

#include <cstdint>

#include "base/utf8.h"

namespace zun::model {
namespace {

bool must_replace(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case U'/':
    case U'\\':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string make_safe_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const auto decoded = utf8::decode_at(name, pos);
    const std::size_t length = decoded ? decoded->length : 0;
    const char32_t cp = decoded ? decoded->code_point : 0;
    // An undecodable byte becomes one "_" and advances by one byte, so "a\xFFb" gives "a_b", while
    // a valid multi-byte character is copied whole.
    if (length == 0 || must_replace(cp)) {
      out += '_';
      pos += length == 0 ? 1 : length;
    } else {
      out.append(name.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

}  // namespace zun::model
