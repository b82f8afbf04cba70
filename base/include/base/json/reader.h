#pragma once
// The two reading contexts that every Codec implements: TextReader (one pass over a
// JSON document's bytes) and ValueReader (over a parsed Value or a BufferedValue).
// Record, enumeration and tagged codecs are built on these; a hand-written Codec
// (rarely needed) uses the same primitives so that its messages match.
//
// Conventions: every step returns true on success; on failure it records the one
// Error and returns false, and the caller returns false at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json/error.h"
#include "base/json/value.h"
#include "base/utf8.h"

namespace zun::json {

inline constexpr int kDepthBudget = 128;

// A JSON number as the reader classifies it.
struct Number {
  enum class Kind : std::uint8_t { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  Found found() const {
    switch (kind) {
      case Kind::Unsigned:
        return Found::of_unsigned(u);
      case Kind::Signed:
        return Found::of_signed(i);
      case Kind::Float:
        break;
    }
    return Found::of_float(f);
  }
};

class TextReader {
 public:
  static constexpr int kEnd = -1;

  explicit TextReader(std::string_view input)
      : begin_(input.data()), p_(input.data()), end_(input.data() + input.size()) {}

  // Skips white space (space, tab, line feed, carriage return) and returns the next
  // byte without consuming it, or kEnd.
  int peek() {
    while (p_ < end_) {
      const char c = *p_;
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        ++p_;
        continue;
      }
      return static_cast<unsigned char>(c);
    }
    return kEnd;
  }
  void bump() { ++p_; }
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

  // --- failures (all return false) ---
  // At the next byte ("trailing characters", "expected value").
  bool fail_at_peek(std::string message);
  // Where the reader stands (after what it consumed).
  bool fail_here(std::string message);
  // Describes the next value (consuming scalars) and fails with
  // "invalid type: {found}, expected {expected}"; "expected value" or "EOF while
  // parsing a value" when no value starts there.
  bool peek_invalid_type(std::string_view expected);
  bool invalid_type_here(const Found& found, std::string_view expected) {
    return fail_here(message::invalid_type(found, expected));
  }
  bool invalid_value_here(const Found& found, std::string_view expected) {
    return fail_here(message::invalid_value(found, expected));
  }

  // --- tokens ---
  // After the opening quote: the decoded text. The view points into the input, or
  // into a scratch buffer that the next string read reuses.
  bool parse_string(std::string_view& out);
  // At '-' or a digit.
  bool parse_number(Number& out);
  // After the first letter of true/false/null: the remaining letters.
  bool parse_ident(std::string_view rest);
  // Skips one value of any kind and depth without spending the depth budget and
  // without recursion; strings are checked for syntax only.
  bool skip_value();

  // Depth budget: call at '[' or '{' before consuming it.
  bool enter() {
    if (--depth_ == 0) {
      return fail_at_peek("recursion limit exceeded");
    }
    return true;
  }
  void leave() { ++depth_; }

  // --- sequences, after '[' was consumed ---
  // Whether another element follows; handles the separators and their errors.
  bool seq_next(bool& first, bool& has);
  // After the wanted elements: the closing ']' ("trailing characters" or
  // "trailing comma" when more follows).
  bool end_seq();

  // --- objects, after '{' was consumed ---
  // The next key, or has == false at '}' (which stays unconsumed).
  bool map_next_key(bool& first, bool& has, std::string_view& key);
  bool map_colon();
  // The closing '}' after the last member was read.
  bool end_map();

  // Whole-document end: only white space may follow.
  bool finish();

  bool failed() const { return failed_; }
  Error take_error() { return std::move(error_); }
  // Replaces the recorded failure with a message found elsewhere (a buffered value
  // read while this document was read) at the current position.
  bool fail_with_value_error(const Error& inner) { return fail_here(inner.message); }

 private:
  bool fail_at(std::size_t offset, std::string message);
  // At the first backslash; `high` tells whether the text before it had a non-ASCII byte.
  bool parse_string_slow(const char* start, bool high, std::string_view& out);
  bool decode_hex4(std::uint32_t& out);
  bool skip_string();
  bool skip_number();

  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_ = kDepthBudget;
  bool failed_ = false;
  Error error_;
  std::string scratch_;
  std::string skip_stack_;
};

// How a parsed value is read:
//   Tree      what json::parse builds for page arguments (keys unique and sorted);
//   Buffered  a BufferedValue (content kept until its tag was read);
//   Parsed    the parsed value of the content-based decoders: a document-order tree
//             from json::parse_ordered (repeated keys kept, so a repeated field fails),
//             or a canonical tree on the event road (the last repeat won already).
// Tree differs from the others in the message for surplus array elements ("fewer
// elements in array", not "{} elements in sequence") and in refusing an empty map as
// an enumeration's unit content. A tag of a tagged variant is a string in every mode;
// Buffered also takes a variant index, Parsed instead takes the enumeration forms
// (a single-key map whose value is unit) and expects "string or map".
enum class ValueMode : std::uint8_t { Tree, Buffered, Parsed };

class ValueReader {
 public:
  explicit ValueReader(ValueMode mode) : mode_(mode) {}

  ValueMode mode() const { return mode_; }
  void set_mode(ValueMode mode) { mode_ = mode; }

  bool fail(std::string message) {
    if (!failed_) {
      failed_ = true;
      error_.message = std::move(message);
    }
    return false;
  }
  bool invalid_type(const Value& value, std::string_view expected);
  bool invalid_value(const Found& found, std::string_view expected) {
    return fail(message::invalid_value(found, expected));
  }
  // The surplus-element message of this mode for an array of `length` elements of
  // which `wanted` were read.
  bool surplus(std::size_t length, std::size_t wanted);

  bool enter() {
    if (--depth_ == 0) {
      return fail("recursion limit exceeded");
    }
    return true;
  }
  void leave() { ++depth_; }

  bool failed() const { return failed_; }
  Error take_error() { return std::move(error_); }

 private:
  ValueMode mode_;
  int depth_ = kDepthBudget;
  bool failed_ = false;
  Error error_;
};

Found found_of(const Value& value);

// Reads a whole value into a tree. `sorted`: keys unique (last wins) and ascending,
// as json::parse gives; otherwise members in document order with repeats (a
// BufferedValue's form). Spends the depth budget like any other read.
bool read_value_tree(TextReader& r, Value& out, bool sorted);

// Copies a tree, spending the depth budget on every container ("recursion limit
// exceeded" past it, so that no tree is copied by unbounded recursion). `sorted`: the
// copy's objects are brought into the canonical form (see json::canonicalize).
bool copy_value_tree(ValueReader& r, const Value& v, Value& out, bool sorted);

namespace detail {
// One member per key (the last occurrence wins), in ascending byte order of the keys.
void canonical_members(Object& members);
}  // namespace detail

// Decimal text of an unsigned 64-bit integer: an optional '+', then one or more
// digits, leading zeros allowed, at most 18446744073709551615.
bool parse_decimal_u64(std::string_view text, std::uint64_t& out);

// Strict UTF-8 (base/utf8.h).
inline bool is_valid_utf8(std::string_view text) { return utf8::is_valid(text); }

}  // namespace zun::json
