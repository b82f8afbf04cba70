/*
 * Serialises values into JSON text appended to out_. Integers go through std::to_chars, floats
 * through append_written_float, and strings through append_escaped_string after a UTF-8 check.
 * Objects are written with begin_object, then key before each member, then end_object. The
 * ObjectScope passed between them records whether a key has been written yet, which decides comma
 * placement. level_ counts open objects and sets the indentation in Pretty layout, so every
 * begin_object needs a matching end_object called with the same scope.
 */
#include "base/json/writer.h"

#include <charconv>

#include "base/utf8.h"
#include "float_text.h"

namespace zun::json {

// Copies unescaped text in bulk. run marks the start of pending bytes, which are flushed only when
// a quote, backslash or control byte turns up. Bytes at or above 0x80 pass through untouched, so
// UTF-8 stays raw in the output.
void append_escaped_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* run = text.data();
  const char* end = text.data() + text.size();
  for (const char* p = run; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\') {
      continue;
    }
    out.append(run, p);
    run = p + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
  }
  out.append(run, end);
  out.push_back('"');
}

void Writer::unsigned_integer(std::uint64_t v) {
  // 24 bytes hold the 20 digits of the largest uint64, or the 20 characters of the most negative
  // int64 with its sign.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::signed_integer(std::int64_t v) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::floating(float v) { append_written_float(out_, v); }
void Writer::floating(double v) { append_written_float(out_, v); }

namespace {
constexpr std::string_view kInvalidUtf8 = "invalid unicode code point in a written string";
}

// Text this writer did not read may be anything; what it writes must read back.
void Writer::string(std::string_view text) {
  if (!utf8::is_valid(text)) {
    fail(std::string(kInvalidUtf8));
    return;
  }
  append_escaped_string(out_, text);
}

Writer::ObjectScope Writer::begin_object() {
  out_.push_back('{');
  ++level_;
  return {};
}

void Writer::key(ObjectScope& scope, std::string_view key) {
  if (!utf8::is_valid(key)) fail(std::string(kInvalidUtf8));
  if (layout_ == Layout::Pretty) {
    // In Pretty layout each key starts on its own line, indented two spaces per open level, with
    // ": " between the key and its value.
    out_ += scope.first ? "\n" : ",\n";
    out_.append(static_cast<std::size_t>(level_) * 2, ' ');
    append_escaped_string(out_, key);
    out_ += ": ";
  } else {
    if (!scope.first) {
      out_.push_back(',');
    }
    append_escaped_string(out_, key);
    out_.push_back(':');
  }
  scope.first = false;
}

void Writer::end_object(ObjectScope& scope) {
  --level_;
  // An object with no keys closes as {} with no newline, because scope.first is still true.
  if (layout_ == Layout::Pretty && !scope.first) {
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(level_) * 2, ' ');
  }
  out_.push_back('}');
}

}  // namespace zun::json
