/*
 * Builds the wording of JSON errors. Error::to_string appends the line and column when known,
 * Found::describe names the offending value, the message functions compose fixed phrasings from
 * it, and quote_text renders text with escapes so control bytes stay visible.
 */
#include "base/json/error.h"

#include <fmt/format.h>

#include "float_text.h"

namespace zun::json {

std::string Error::to_string() const {
  if (!has_position()) {
    return message;
  }
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string Found::describe() const {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned:
      return fmt::format("integer `{}`", unsigned_value);
    case Kind::Signed:
      return fmt::format("integer `{}`", signed_value);
    case Kind::Float:
      // Floats go through the same formatting the codecs use for found floats.
      return fmt::format("floating point `{}`", format_found_float(float_value));
    case Kind::String:
      return "string " + quote_text(text);
    case Kind::Sequence:
      return "sequence";
    case Kind::Map:
      return "map";
  }
  // Reached only for a kind outside the listed enumerators.
  return "null";
}

namespace message {

std::string invalid_type(const Found& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found.describe(), expected);
}

std::string invalid_value(const Found& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found.describe(), expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  std::string expected;
  // The list grows with the count: none gives "no variants", two give "`a` or `b`", three give
  // "one of `a`, `b`, `c`".
  if (variants.empty()) {
    expected = "no variants";
  } else if (variants.size() == 1) {
    expected = fmt::format("`{}`", variants[0]);
  } else if (variants.size() == 2) {
    expected = fmt::format("`{}` or `{}`", variants[0], variants[1]);
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i != 0) {
        expected += ", ";
      }
      expected += fmt::format("`{}`", variants[i]);
    }
  }
  return fmt::format("unknown variant `{}`, expected {}", name, expected);
}

std::string elements_in_sequence(std::size_t count) {
  // Only 1 is singular, so 0 gives "0 elements in sequence".
  if (count == 1) {
    return "1 element in sequence";
  }
  return fmt::format("{} elements in sequence", count);
}

}  // namespace message

std::string format_found_float(double value) {
  std::string out;
  append_found_float(out, value);
  return out;
}

void append_quoted_text(std::string& out, std::string_view text) {
  out.push_back('"');
  // Works byte by byte: the named escapes come first, then other control bytes as hex escapes, and
  // all other bytes, including UTF-8 sequences, are copied unchanged.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
          // C1 control characters (U+0080..U+009F) are not printable either.
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
          ++i;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

std::string quote_text(std::string_view text) {
  std::string out;
  append_quoted_text(out, text);
  return out;
}

}  // namespace zun::json
