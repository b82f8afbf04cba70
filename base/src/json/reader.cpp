/*
 * Parses JSON text with TextReader, a cursor that callers drive token by token: peek() looks
 * ahead, bump() consumes, parse_* and skip_* read scalars, and seq_next, map_next_key, map_colon,
 * end_seq, end_map and finish walk containers and the end of input. Every failure goes through
 * fail_at, which keeps only the first error and turns its byte offset into a line and column.
 * Strings are scanned eight bytes at a time. Unescaped strings come back as views into the input,
 * and escaped ones as views into the shared scratch_ buffer. read_value_tree builds Value trees on
 * top of this, and the destructor and canonicalize walk trees with an explicit stack instead of
 * recursion.
 */
#include "base/json/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/utf8.h"

namespace zun::json {
namespace {

constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";

// Gives the value of one hex digit in either case, or -1 for any other byte, which decode_hex4
// reports as an invalid escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The top bit of every byte; both the marks and the non-ASCII test on `seen` live there.
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Eight bytes with the first one in the lowest bits, whatever the host byte order, so
// that the lowest marked byte is always the first in the text.
inline std::uint64_t load_word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  return w;
}

// Position of the first marked byte of a non-zero mask.
inline unsigned first_marked(std::uint64_t marks) { return static_cast<unsigned>(__builtin_ctzll(marks)) >> 3; }

// Marks (high bit of each byte) the bytes of a word that end or interrupt a string
// run: a quote, a backslash or a control character. Borrows only carry upwards, so
// the lowest mark is always exact (later ones may be spurious).
inline std::uint64_t special_bytes(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  // XOR turns every byte equal to the quote into zero, so the zero-byte test below finds quotes.
  const std::uint64_t quote = w ^ (ones * '"');
  const std::uint64_t backslash = w ^ (ones * '\\');
  // Subtracting one from a zero byte borrows and sets its top bit. And-ing with the inverted byte
  // drops bytes whose top bit was already set, such as UTF-8 bytes.
  const std::uint64_t has_quote = (quote - ones) & ~quote;
  const std::uint64_t has_backslash = (backslash - ones) & ~backslash;
  // A byte below 0x20 wraps when 0x20 is taken off: 0x0A becomes 0xEA with the top bit set, while
  // 0x41 becomes 0x21 and stays unmarked.
  const std::uint64_t has_control = (w - ones * 0x20) & ~w;
  return (has_quote | has_backslash | has_control) & kHighBits;
}

// The first quote, backslash or control byte at or after p (end when none). The
// bytes passed over are OR-ed into `seen`, so `seen & kHighBits` tells whether any
// of them was non-ASCII.
inline const char* scan_plain(const char* p, const char* end, std::uint64_t& seen) {
  while (end - p >= 8) {
    const std::uint64_t w = load_word(p);
    const std::uint64_t marks = special_bytes(w);
    if (marks != 0) {
      const unsigned k = first_marked(marks);
      // Keeps only the k bytes before the mark. With k = 3 the mask is 0xFFFFFF, so the stop byte
      // itself never reaches `seen`.
      seen |= w & ((std::uint64_t{1} << (8 * k)) - 1);
      return p + k;
    }
    seen |= w;
    p += 8;
  }
  // Fewer than eight bytes remain, so the tail is checked one byte at a time with the same three
  // tests.
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) break;
    seen |= c;
  }
  return p;
}

}  // namespace

// Accepts an optional '+' followed by one or more decimal digits and nothing else. Empty text, a
// lone '+', any other byte, or a value above 2^64-1 returns false and leaves out unchanged.
bool parse_decimal_u64(std::string_view text, std::uint64_t& out) {
  std::size_t i = 0;
  if (!text.empty() && text[0] == '+') {
    i = 1;
  }
  if (i == text.size()) {
    return false;
  }
  // Nineteen digits stay below 2^64, so only the ones after them need overflow checks.
  const std::size_t unchecked_end = i + std::min<std::size_t>(text.size() - i, 19);
  std::uint64_t v = 0;
  for (; i < unchecked_end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, static_cast<std::uint64_t>(c - '0'), &v)) {
      return false;
    }
  }
  out = v;
  return true;
}

// ---------------------------------------------------------------- failures

bool TextReader::fail_at(std::size_t offset, std::string message) {
  if (failed_) {
    return false;
  }
  failed_ = true;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (begin_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  error_.message = std::move(message);
  error_.line = line;
  error_.column = offset - line_start;
  return false;
}

bool TextReader::fail_at_peek(std::string message) {
  const std::size_t size = static_cast<std::size_t>(end_ - begin_);
  // Points one byte past the current offset, but never past the end of the text.
  return fail_at(std::min(offset() + 1, size), std::move(message));
}

bool TextReader::fail_here(std::string message) { return fail_at(offset(), std::move(message)); }

// Reads the scalar at the cursor so a type-mismatch message can describe it. A syntax error met
// while reading it is reported instead.
bool TextReader::peek_invalid_type(std::string_view expected) {
  const int c = peek();
  switch (c) {
    case kEnd:
      return fail_at_peek("EOF while parsing a value");
    case 'n':
      bump();
      if (!parse_ident("ull")) return false;
      return invalid_type_here(Found::null(), expected);
    case 't':
      bump();
      if (!parse_ident("rue")) return false;
      return invalid_type_here(Found::of_bool(true), expected);
    case 'f':
      bump();
      if (!parse_ident("alse")) return false;
      return invalid_type_here(Found::of_bool(false), expected);
    case '"': {
      bump();
      std::string_view s;
      if (!parse_string(s)) return false;
      return invalid_type_here(Found::of_string(s), expected);
    }
    case '[':
      // A container is not consumed: the position stays before it.
      return fail_here(message::invalid_type(Found::sequence(), expected));
    case '{':
      return fail_here(message::invalid_type(Found::map(), expected));
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!parse_number(n)) return false;
        return invalid_type_here(n.found(), expected);
      }
      return fail_at_peek("expected value");
  }
}

// ---------------------------------------------------------------- tokens

bool TextReader::parse_ident(std::string_view rest) {
  for (const char want : rest) {
    if (p_ == end_) {
      return fail_here("EOF while parsing a value");
    }
    const char c = *p_++;
    if (c != want) {
      return fail_here("expected ident");
    }
  }
  return true;
}

// Called after the opening quote. Without escapes the result views the input directly, and the
// UTF-8 check runs only when a non-ASCII byte was passed over. At a backslash the work moves to
// parse_string_slow.
bool TextReader::parse_string(std::string_view& out) {
  const char* start = p_;
  std::uint64_t seen = 0;
  p_ = scan_plain(p_, end_, seen);
  if (p_ == end_) {
    return fail_here("EOF while parsing a string");
  }
  const char c = *p_;
  if (c == '"') {
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    if ((seen & kHighBits) != 0 && !utf8::is_valid(out)) {
      return fail_here("invalid unicode code point");
    }
    return true;
  }
  if (c == '\\') {
    return parse_string_slow(start, (seen & kHighBits) != 0, out);
  }
  ++p_;  // a control byte
  return fail_here(std::string(kControlCharacter));
}

// Reads exactly four hex digits. With fewer left, the cursor jumps to the end so the EOF error
// points there.
bool TextReader::decode_hex4(std::uint32_t& out) {
  if (end_ - p_ < 4) {
    p_ = end_;
    return fail_here("EOF while parsing a string");
  }
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hex_value(*p_++);
    if (h < 0) {
      return fail_here("invalid escape");
    }
    v = (v << 4) | static_cast<std::uint32_t>(h);
  }
  out = v;
  return true;
}

// Rebuilds the string in scratch_. The plain prefix from start up to the first backslash is
// copied, then plain runs and decoded escapes alternate until the closing quote. `high` carries
// whether the prefix held non-ASCII bytes.
bool TextReader::parse_string_slow(const char* start, bool high, std::string_view& out) {
  scratch_.assign(start, p_);
  std::uint64_t seen = high ? kHighBits : 0;
  for (;;) {
    const char* run = p_;
    p_ = scan_plain(p_, end_, seen);
    scratch_.append(run, static_cast<std::size_t>(p_ - run));
    if (p_ == end_) {
      return fail_here("EOF while parsing a string");
    }
    const auto c = static_cast<unsigned char>(*p_++);
    if (c == '"') {
      break;
    }
    if (c < 0x20) {
      return fail_here(std::string(kControlCharacter));
    }
    // A backslash.
    if (p_ == end_) {
      return fail_here("EOF while parsing a string");
    }
    const char e = *p_++;
    switch (e) {
      case '"':
        scratch_.push_back('"');
        break;
      case '\\':
        scratch_.push_back('\\');
        break;
      case '/':
        scratch_.push_back('/');
        break;
      case 'b':
        scratch_.push_back('\b');
        break;
      case 'f':
        scratch_.push_back('\f');
        break;
      case 'n':
        scratch_.push_back('\n');
        break;
      case 'r':
        scratch_.push_back('\r');
        break;
      case 't':
        scratch_.push_back('\t');
        break;
      case 'u': {
        std::uint32_t cp;
        if (!decode_hex4(cp)) return false;
        // A low surrogate with no high surrogate before it is rejected.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return fail_here("lone leading surrogate in hex escape");
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (p_ == end_) return fail_here("EOF while parsing a string");
          if (*p_ != '\\') return fail_here("unexpected end of hex escape");
          ++p_;
          if (p_ == end_) return fail_here("EOF while parsing a string");
          if (*p_ != 'u') return fail_here("unexpected end of hex escape");
          ++p_;
          std::uint32_t low;
          if (!decode_hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) {
            return fail_here("lone leading surrogate in hex escape");
          }
          cp = (((cp - 0xD800) << 10) | (low - 0xDC00)) + 0x10000;
        }
        utf8::append(scratch_, static_cast<char32_t>(cp));
        break;
      }
      default:
        return fail_here("invalid escape");
    }
  }
  if ((seen & kHighBits) != 0 && !utf8::is_valid(scratch_)) {
    return fail_here("invalid unicode code point");
  }
  // The view points into scratch_, so it lasts only until the next escaped string is decoded.
  out = scratch_;
  return true;
}

// Expects the cursor on '-' or a digit. Integers that fit stay exact as Unsigned or Signed.
// Anything with a fraction or exponent, more than 64 bits, or the value -0 is read as a double.
bool TextReader::parse_number(Number& out) {
  const char* start = p_;
  bool negative = false;
  if (*p_ == '-') {
    negative = true;
    ++p_;
    if (p_ == end_) return fail_here("EOF while parsing a value");
  }
  const char first = *p_;
  if (first < '0' || first > '9') {
    ++p_;
    return fail_here("invalid number");
  }
  ++p_;
  std::uint64_t mantissa = static_cast<std::uint64_t>(first - '0');
  bool overflow = false;
  const char* int_begin = p_ - 1;
  // A leading zero may not be followed by digits, so "01" fails while "0" and "0.5" pass.
  if (first == '0') {
    if (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      return fail_at_peek("invalid number");
    }
  } else {
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      const auto d = static_cast<std::uint64_t>(*p_ - '0');
      // After an overflow, digits are still consumed but the mantissa stops changing; the number
      // then takes the float path.
      if (!overflow &&
          (__builtin_mul_overflow(mantissa, 10u, &mantissa) || __builtin_add_overflow(mantissa, d, &mantissa))) {
        overflow = true;
      }
      ++p_;
    }
  }
  const char* int_end = p_;
  bool is_float = false;
  const char* frac_begin = p_;
  const char* frac_end = p_;
  if (p_ < end_ && *p_ == '.') {
    is_float = true;
    ++p_;
    if (p_ == end_) return fail_here("EOF while parsing a value");
    if (*p_ < '0' || *p_ > '9') {
      ++p_;
      return fail_here("invalid number");
    }
    frac_begin = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    frac_end = p_;
  }
  long long exponent = 0;
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    is_float = true;
    ++p_;
    bool exp_negative = false;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) {
      exp_negative = *p_ == '-';
      ++p_;
    }
    if (p_ == end_) return fail_here("EOF while parsing a value");
    if (*p_ < '0' || *p_ > '9') {
      ++p_;
      return fail_here("invalid number");
    }
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      // Exponent growth stops near 1e9, so it cannot overflow. It only feeds the underflow test,
      // since from_chars reads the exponent from the text itself.
      if (exponent < 1000000000) exponent = exponent * 10 + (*p_ - '0');
      ++p_;
    }
    if (exp_negative) exponent = -exponent;
  }
  if (!is_float && !overflow) {
    if (!negative) {
      out.kind = Number::Kind::Unsigned;
      out.u = mantissa;
      return true;
    }
    // -9223372036854775808 is the most negative int64, so a mantissa of exactly 2^63 is allowed
    // and set directly; negating it as an int64 would overflow.
    if (mantissa != 0 && mantissa <= (std::uint64_t{1} << 63)) {
      out.kind = Number::Kind::Signed;
      out.i = mantissa == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(mantissa);
      return true;
    }
    // -0 and negatives beyond 64 bits are floats.
  }
  double value = 0;
  // Reparses the whole token, sign included, from the original text.
  const auto res = std::from_chars(start, p_, value);
  // from_chars reports out of range both for values too large and for nonzero values too small for
  // a double.
  if (res.ec == std::errc::result_out_of_range) {
    // Tell underflow (a zero) from overflow by the exponent of the first non-zero digit.
    long long first_nonzero = 0;
    bool found = false;
    long long position = 0;  // exponent of the digit being looked at
    // The first integer digit has exponent count-1, and fraction digits start at -1. For
    // "0.00012e-400" the first nonzero digit is at -4, and -4 + -400 < 0 means underflow to a
    // signed zero. For "12e400" it is 1 + 400 >= 0, an overflow.
    position = static_cast<long long>(int_end - int_begin) - 1;
    for (const char* q = int_begin; q < int_end && !found; ++q, --position) {
      if (*q != '0') {
        found = true;
        first_nonzero = position;
      }
    }
    position = -1;
    for (const char* q = frac_begin; q < frac_end && !found; ++q, --position) {
      if (*q != '0') {
        found = true;
        first_nonzero = position;
      }
    }
    if (found && first_nonzero + exponent >= 0) {
      return fail_here("number out of range");
    }
    value = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc() || std::isinf(value)) {
    return fail_here("number out of range");
  }
  out.kind = Number::Kind::Float;
  out.f = value;
  return true;
}

bool TextReader::skip_string() {
  // After the opening quote; syntax only, no UTF-8 check.
  for (;;) {
    while (end_ - p_ >= 8) {
      // Bytes at or above 0x80 need no look here.
      if (special_bytes(load_word(p_)) != 0) break;
      p_ += 8;
    }
    if (p_ == end_) {
      return fail_here("EOF while parsing a string");
    }
    const auto c = static_cast<unsigned char>(*p_++);
    if (c == '"') {
      return true;
    }
    if (c == '\\') {
      if (p_ == end_) return fail_here("EOF while parsing a string");
      const char e = *p_++;
      switch (e) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          break;
        case 'u': {
          std::uint32_t cp;
          if (!decode_hex4(cp)) return false;
          break;
        }
        default:
          return fail_here("invalid escape");
      }
    } else if (c < 0x20) {
      return fail_here(std::string(kControlCharacter));
    }
  }
}

// Uses the same number grammar as parse_number but keeps no value, so overflow and range never
// fail here.
bool TextReader::skip_number() {
  if (*p_ == '-') {
    ++p_;
    if (p_ == end_) return fail_here("EOF while parsing a value");
  }
  if (*p_ < '0' || *p_ > '9') {
    ++p_;
    return fail_here("invalid number");
  }
  if (*p_ == '0') {
    ++p_;
    if (p_ < end_ && *p_ >= '0' && *p_ <= '9') return fail_at_peek("invalid number");
  } else {
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_) return fail_here("EOF while parsing a value");
    if (*p_ < '0' || *p_ > '9') {
      ++p_;
      return fail_here("invalid number");
    }
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return fail_here("EOF while parsing a value");
    if (*p_ < '0' || *p_ > '9') {
      ++p_;
      return fail_here("invalid number");
    }
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }
  return true;
}

// Skips one complete value of any depth using skip_stack_ instead of recursion. The outer loop
// reads a value; the inner one closes finished containers and steps past commas.
bool TextReader::skip_value() {
  // The kinds of the open containers, innermost last: '[' or '{'.
  skip_stack_.clear();
  for (;;) {
    // A value is due here.
    int c = peek();
    switch (c) {
      case kEnd:
        return fail_at_peek("EOF while parsing a value");
      case 'n':
        bump();
        if (!parse_ident("ull")) return false;
        break;
      case 't':
        bump();
        if (!parse_ident("rue")) return false;
        break;
      case 'f':
        bump();
        if (!parse_ident("alse")) return false;
        break;
      case '"':
        bump();
        if (!skip_string()) return false;
        break;
      case '[':
        bump();
        // An empty array is a finished value at once; otherwise the first element is due on the
        // next pass.
        if (peek() == ']') {
          bump();
          break;
        }
        skip_stack_.push_back('[');
        continue;
      case '{': {
        bump();
        c = peek();
        if (c == '}') {
          bump();
          break;
        }
        if (c == kEnd) return fail_at_peek("EOF while parsing an object");
        if (c != '"') return fail_at_peek("key must be a string");
        bump();
        // After a key and its colon the member value is due, and the next pass of the outer loop
        // reads it.
        if (!skip_string() || !map_colon()) return false;
        skip_stack_.push_back('{');
        continue;
      }
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          if (!skip_number()) return false;
          break;
        }
        return fail_at_peek("expected value");
    }
    // A value was completed: close containers or move to the next element.
    for (;;) {
      if (skip_stack_.empty()) {
        return true;
      }
      c = peek();
      if (skip_stack_.back() == '[') {
        if (c == ']') {
          bump();
          skip_stack_.pop_back();
          continue;
        }
        if (c == ',') {
          bump();
          if (peek() == ']') return fail_at_peek("trailing comma");
          break;
        }
        if (c == kEnd) return fail_at_peek("EOF while parsing a list");
        return fail_at_peek("expected `,` or `]`");
      }
      if (c == '}') {
        bump();
        skip_stack_.pop_back();
        continue;
      }
      if (c == ',') {
        bump();
        c = peek();
        if (c == '}') return fail_at_peek("trailing comma");
        if (c == kEnd) return fail_at_peek("EOF while parsing a value");
        if (c != '"') return fail_at_peek("key must be a string");
        bump();
        if (!skip_string() || !map_colon()) return false;
        break;
      }
      if (c == kEnd) return fail_at_peek("EOF while parsing an object");
      return fail_at_peek("expected `,` or `}`");
    }
  }
}

// ---------------------------------------------------------------- containers

bool TextReader::seq_next(bool& first, bool& has) {
  int c = peek();
  if (c == ']') {
    has = false;
    return true;
  }
  if (!first) {
    if (c == ',') {
      bump();
      c = peek();
    } else if (c == kEnd) {
      return fail_at_peek("EOF while parsing a list");
    } else {
      return fail_at_peek("expected `,` or `]`");
    }
  } else if (c == kEnd) {
    return fail_at_peek("EOF while parsing a list");
  }
  first = false;
  if (c == ']') return fail_at_peek("trailing comma");
  if (c == kEnd) return fail_at_peek("EOF while parsing a value");
  has = true;
  return true;
}

// Closes an array once no more elements are wanted. Anything but ']' fails, and a comma counts as
// a trailing comma only when ']' follows it.
bool TextReader::end_seq() {
  const int c = peek();
  if (c == ']') {
    bump();
    return true;
  }
  if (c == ',') {
    bump();
    if (peek() == ']') return fail_at_peek("trailing comma");
    return fail_at_peek("trailing characters");
  }
  if (c == kEnd) return fail_at_peek("EOF while parsing a list");
  return fail_at_peek("trailing characters");
}

// Map counterpart of seq_next. On success with has true, key holds the parsed key and the cursor
// is past its closing quote, so map_colon comes next.
bool TextReader::map_next_key(bool& first, bool& has, std::string_view& key) {
  int c = peek();
  if (c == '}') {
    has = false;
    return true;
  }
  if (!first) {
    if (c == ',') {
      bump();
      c = peek();
    } else if (c == kEnd) {
      return fail_at_peek("EOF while parsing an object");
    } else {
      return fail_at_peek("expected `,` or `}`");
    }
  } else if (c == kEnd) {
    return fail_at_peek("EOF while parsing an object");
  }
  first = false;
  if (c == '"') {
    bump();
    has = true;
    return parse_string(key);
  }
  if (c == '}') return fail_at_peek("trailing comma");
  if (c == kEnd) return fail_at_peek("EOF while parsing a value");
  return fail_at_peek("key must be a string");
}

bool TextReader::map_colon() {
  const int c = peek();
  if (c == ':') {
    bump();
    return true;
  }
  if (c == kEnd) return fail_at_peek("EOF while parsing an object");
  return fail_at_peek("expected `:`");
}

// Unlike end_seq, any comma here is reported as a trailing comma.
bool TextReader::end_map() {
  const int c = peek();
  if (c == '}') {
    bump();
    return true;
  }
  if (c == ',') return fail_at_peek("trailing comma");
  if (c == kEnd) return fail_at_peek("EOF while parsing an object");
  return fail_at_peek("trailing characters");
}

// Succeeds only when nothing but the end is left.
bool TextReader::finish() {
  if (peek() != kEnd) {
    return fail_at_peek("trailing characters");
  }
  return true;
}

// ---------------------------------------------------------------- parsed values

Found found_of(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      return Found::null();
    case Value::Kind::Bool:
      return Found::of_bool(*value.as_bool());
    case Value::Kind::Unsigned:
      return Found::of_unsigned(*value.as_unsigned());
    case Value::Kind::Signed:
      return Found::of_signed(*value.as_signed());
    case Value::Kind::Float:
      return Found::of_float(*value.as_float());
    case Value::Kind::String:
      return Found::of_string(*value.as_string());
    case Value::Kind::Sequence:
      return Found::sequence();
    case Value::Kind::Map:
      return Found::map();
  }
  return Found::null();
}

bool ValueReader::invalid_type(const Value& value, std::string_view expected) {
  return fail(message::invalid_type(found_of(value), expected));
}

// Tree mode uses one fixed message; other modes state the wanted element count.
bool ValueReader::surplus(std::size_t length, std::size_t wanted) {
  if (mode_ == ValueMode::Tree) {
    return fail(message::invalid_length(length, message::kFewerElementsInArray));
  }
  return fail(message::invalid_length(length, message::elements_in_sequence(wanted)));
}

namespace {

// True only for a non-empty array or object; scalars and empty containers need no nested teardown.
bool has_children(const Value& v) {
  if (const auto* items = v.as_array()) return !items->empty();
  if (const auto* members = v.as_object()) return !members->empty();
  return false;
}

// Moves the non-empty containers among v's children to `pending` and empties v.
void take_nested(Value& v, std::vector<Value>& pending) {
  if (auto* items = v.as_array()) {
    for (auto& item : *items) {
      if (has_children(item)) pending.push_back(std::move(item));
    }
    items->clear();
  } else if (auto* members = v.as_object()) {
    for (auto& member : *members) {
      if (has_children(member.second)) pending.push_back(std::move(member.second));
    }
    members->clear();
  }
}

}  // namespace

// Values with no grandchildren return early and are freed normally. Deeper trees are flattened
// through pending, one container at a time, so destruction depth stays bounded whatever the
// nesting.
Value::~Value() {
  bool nested = false;
  if (const auto* items = as_array()) {
    nested = std::any_of(items->begin(), items->end(), has_children);
  } else if (const auto* members = as_object()) {
    nested = std::any_of(members->begin(), members->end(), [](const Member& m) { return has_children(m.second); });
  }
  if (!nested) return;
  // Every container is emptied before it is released, so no release goes deeper than
  // one level.
  std::vector<Value> pending;
  take_nested(*this, pending);
  while (!pending.empty()) {
    // Moved out before pop_back so take_nested can empty it. It is then released at the end of the
    // iteration with no nested children left.
    Value v = std::move(pending.back());
    pending.pop_back();
    take_nested(v, pending);
  }
}

// Sorts members by key and drops duplicates. The stable sort keeps equal keys in input order, and
// the loop keeps only the one with no equal successor, so {"b":1,"a":2,"b":3} becomes
// {"a":2,"b":3}.
void detail::canonical_members(Object& members) {
  if (members.size() < 2) return;
  const auto before = [](const Member& a, const Member& b) { return a.first < b.first; };
  // Any neighbouring pair that is not strictly increasing means the members are unsorted or repeat
  // a key.
  if (std::adjacent_find(members.begin(), members.end(),
                         [](const Member& a, const Member& b) { return !(a.first < b.first); }) == members.end()) {
    return;  // already unique and ascending
  }
  std::stable_sort(members.begin(), members.end(), before);
  // Of repeated keys the last occurrence wins.
  Object unique;
  unique.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
    unique.push_back(std::move(members[i]));
  }
  members = std::move(unique);
}

// Canonicalizes every object in the tree using an explicit stack. Array order is kept, and only
// children that have children of their own are pushed.
void canonicalize(Value& value) {
  std::vector<Value*> pending{&value};
  while (!pending.empty()) {
    Value* v = pending.back();
    pending.pop_back();
    if (auto* items = v->as_array()) {
      for (auto& item : *items) {
        if (has_children(item)) pending.push_back(&item);
      }
    } else if (auto* members = v->as_object()) {
      detail::canonical_members(*members);
      for (auto& member : *members) {
        if (has_children(member.second)) pending.push_back(&member.second);
      }
    }
  }
}

// Deep copy that brackets each container with r.enter() and r.leave(), returning false as soon as
// enter fails. With sorted set, each copied object is canonicalized.
bool copy_value_tree(ValueReader& r, const Value& v, Value& out, bool sorted) {
  if (const auto* items = v.as_array()) {
    if (!r.enter()) return false;
    Array copy;
    copy.reserve(items->size());
    for (const auto& item : *items) {
      if (!copy_value_tree(r, item, copy.emplace_back(), sorted)) return false;
    }
    r.leave();
    out = Value(std::move(copy));
    return true;
  }
  if (const auto* members = v.as_object()) {
    if (!r.enter()) return false;
    Object copy;
    copy.reserve(members->size());
    for (const auto& [key, item] : *members) {
      // The member is added first and its value is then copied in place.
      copy.emplace_back(key, Value());
      if (!copy_value_tree(r, item, copy.back().second, sorted)) return false;
    }
    r.leave();
    if (sorted) detail::canonical_members(copy);
    out = Value(std::move(copy));
    return true;
  }
  out = v;
  return true;
}

// Linear scan. With repeated keys the first match is returned, and a non-object gives nullptr.
const Value* Value::find(std::string_view key) const {
  if (const auto* object = as_object()) {
    for (const auto& [k, v] : *object) {
      if (k == key) return &v;
    }
  }
  return nullptr;
}

// Recursive-descent reader of one value into out. Objects keep duplicate keys and input order
// unless sorted is set; then canonical_members runs on each object once it is complete.
bool read_value_tree(TextReader& r, Value& out, bool sorted) {
  const int c = r.peek();
  switch (c) {
    case 'n':
      r.bump();
      if (!r.parse_ident("ull")) return false;
      out = Value();
      return true;
    case 't':
      r.bump();
      if (!r.parse_ident("rue")) return false;
      out = Value(true);
      return true;
    case 'f':
      r.bump();
      if (!r.parse_ident("alse")) return false;
      out = Value(false);
      return true;
    case '"': {
      r.bump();
      std::string_view s;
      if (!r.parse_string(s)) return false;
      out = Value(std::string(s));
      return true;
    }
    case '[': {
      // enter runs before the bracket is consumed, so a refused container leaves the cursor on
      // '['.
      if (!r.enter()) return false;
      r.bump();
      Array items;
      bool first = true;
      for (;;) {
        bool has = false;
        if (!r.seq_next(first, has)) return false;
        if (!has) break;
        items.emplace_back();
        if (!read_value_tree(r, items.back(), sorted)) return false;
      }
      // seq_next leaves the closing bracket unconsumed, so it is bumped here.
      r.bump();  // ']'
      r.leave();
      out = Value(std::move(items));
      return true;
    }
    case '{': {
      if (!r.enter()) return false;
      r.bump();
      Object members;
      bool first = true;
      for (;;) {
        bool has = false;
        std::string_view key;
        if (!r.map_next_key(first, has, key)) return false;
        if (!has) break;
        members.emplace_back(std::string(key), Value());
        if (!r.map_colon() || !read_value_tree(r, members.back().second, sorted)) return false;
      }
      r.bump();  // '}'
      r.leave();
      if (sorted) detail::canonical_members(members);
      out = Value(std::move(members));
      return true;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!r.parse_number(n)) return false;
        switch (n.kind) {
          case Number::Kind::Unsigned:
            out = Value(n.u);
            break;
          case Number::Kind::Signed:
            out = Value(n.i);
            break;
          case Number::Kind::Float:
            out = Value(n.f);
            break;
        }
        return true;
      }
      if (c == TextReader::kEnd) return r.fail_at_peek("EOF while parsing a value");
      return r.fail_at_peek("expected value");
  }
}

}  // namespace zun::json
