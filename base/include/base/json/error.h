#pragma once
// Read failures and the message texts they carry. Every reader stops at the first fault
// and hands back exactly one Error; the text reader adds the position where it stopped.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zun::json {

struct Error {
  std::string message;  // without the position
  // 0 when the failure has no position (readers of parsed values); the text reader
  // counts lines from 1 and columns as bytes within the line, from 1.
  std::size_t line = 0;
  std::size_t column = 0;

  bool has_position() const { return line != 0; }
  // The display text: the message, then " at line {} column {}" when positioned.
  std::string to_string() const;

  friend bool operator==(const Error&, const Error&) = default;
};

// What a reader met where it wanted something else: the found part of the
// "invalid type" and "invalid value" messages.
struct Found {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Sequence, Map };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  std::string_view text;  // the string's decoded text

  static Found null() { return {}; }
  static Found of_bool(bool b) { return {.kind = Kind::Bool, .boolean = b}; }
  static Found of_unsigned(std::uint64_t v) { return {.kind = Kind::Unsigned, .unsigned_value = v}; }
  static Found of_signed(std::int64_t v) { return {.kind = Kind::Signed, .signed_value = v}; }
  static Found of_float(double v) { return {.kind = Kind::Float, .float_value = v}; }
  static Found of_string(std::string_view s) { return {.kind = Kind::String, .text = s}; }
  static Found sequence() { return {.kind = Kind::Sequence}; }
  static Found map() { return {.kind = Kind::Map}; }

  // "null", "boolean `true`", "integer `5`", "floating point `1.0`", "string \"x\"",
  // "sequence", "map".
  std::string describe() const;
};

// The message texts, filled in.
namespace message {
std::string invalid_type(const Found& found, std::string_view expected);
std::string invalid_value(const Found& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// The variants in declaration order: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants);
// "{} elements in sequence" ("1 element in sequence" for one).
std::string elements_in_sequence(std::size_t count);
inline constexpr std::string_view kFewerElementsInArray = "fewer elements in array";
}  // namespace message

// Shortest text of a double as the found part shows it: whole numbers keep ".0",
// large and small ones use an exponent ("1e21", "1.5e-7"); "NaN", "inf", "-inf".
std::string format_found_float(double value);

// A text as a quoted literal for messages and diagnostic forms: double quotes,
// backslash escapes for the quote, the backslash, \n \r \t \0, \u{hex} for other
// control characters.
std::string quote_text(std::string_view text);
void append_quoted_text(std::string& out, std::string_view text);

}  // namespace zun::json
