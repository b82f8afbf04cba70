#pragma once
// Appends JSON text to one growing byte buffer, in the compact layout (no white space)
// or the pretty layout of the settings files (objects one member per line, two-space
// indentation, ": " after keys; every other value written as in the compact layout).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json/error.h"

namespace zun::json {

enum class Layout : std::uint8_t { Compact, Pretty };

class Writer {
 public:
  struct ObjectScope {
    bool first = true;
  };
  struct ArrayScope {
    bool first = true;
  };

  Writer(std::string& out, Layout layout) : out_(out), layout_(layout) {}

  void null() { out_ += "null"; }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void unsigned_integer(std::uint64_t v);
  void signed_integer(std::int64_t v);
  // Shortest text that reads back to the same value; null when not finite.
  void floating(float v);
  void floating(double v);
  // A JSON string: escapes for the quote, the backslash, \b \t \n \f \r and \u00xx
  // (lower-case hex) for the other bytes below 0x20; every other byte as it is. Text
  // that is not valid UTF-8 fails the write (no replacement); so does such a key.
  void string(std::string_view text);
  // Text that is already valid JSON.
  void raw(std::string_view text) { out_ += text; }

  ObjectScope begin_object();
  // Writes the separator and the key; the value follows.
  void key(ObjectScope& scope, std::string_view key);
  void end_object(ObjectScope& scope);

  ArrayScope begin_array() {
    out_.push_back('[');
    return {};
  }
  void element(ArrayScope& scope) {
    if (!scope.first) {
      out_.push_back(',');
    }
    scope.first = false;
  }
  void end_array(ArrayScope&) { out_.push_back(']'); }

  // A value that cannot be written; the first failure is kept and the caller discards
  // the output.
  void fail(std::string message) {
    if (!failed_) {
      failed_ = true;
      error_.message = std::move(message);
    }
  }
  bool failed() const { return failed_; }
  Error take_error() { return std::move(error_); }

  std::string& buffer() { return out_; }

 private:
  std::string& out_;
  Layout layout_;
  int level_ = 0;
  bool failed_ = false;
  Error error_;
};

void append_escaped_string(std::string& out, std::string_view text);

}  // namespace zun::json
