/*
 * Percent-encodes text byte by byte with upper-case hex digits. Path segments keep letters, digits
 * and -._~; query values keep only letters and digits. Multi-byte UTF-8 characters become one
 * escape per byte.
 */
#include "model/percent_encoding.h"

namespace zun::model {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The high nibble comes first, so 0x2F gives "%2F" and 0xE9 gives "%E9".
void append_escaped(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0x0F]);
}

}  // namespace

std::string percent_encode_path_segment(std::string_view text) {
  // "." and ".." would be removed or resolved by URL normalisation on the way out.
  if (text == "." || text == "..") {
    std::string out;
    for (unsigned char c : text) append_escaped(out, c);
    return out;
  }
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

std::string percent_encode_query_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // Stricter than the path form: "-", ".", "_", "~" and space all become escapes, for example "a
    // b" gives "a%20b".
    if (is_alnum(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

}  // namespace zun::model
