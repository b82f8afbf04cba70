// The string reader scans eight bytes at a time; these tests put every kind of byte
// that stops or colours a run at every offset of a word and at the end of the input,
// and compare the outcome with a byte-at-a-time model of the same rules.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/json/json.h"

namespace zun::json::test {
namespace {

// Result of one read, from either the reader or the model. The defaulted == compares every field,
// so both sides must agree on success, text, position and bytes consumed. On failure consumed
// stays 0, and on success line and column stay 0.
struct Outcome {
  bool ok = false;
  std::string text;  // decoded string when ok, message when not
  std::size_t line = 0;
  std::size_t column = 0;
  std::size_t consumed = 0;  // bytes read when ok

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Lets gtest print an Outcome, with the text quoted and escaped, when an EXPECT_EQ on two of them
// fails.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << (o.ok ? "ok " : "err ") << testing::PrintToString(o.text) << " @" << o.line << ":" << o.column
            << " consumed " << o.consumed;
}

// Byte-at-a-time model of strict UTF-8.
bool model_utf8(std::string_view s) {
  // Index of the current lead byte; a byte below 0x80 advances it by one.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // n is the count of continuation bytes the lead byte asks for, and cp gathers the code point
    // bits from the lead and from each continuation byte.
    std::size_t n;
    std::uint32_t cp;
    // Lead bytes 0xC0 and 0xC1 are refused here, so the two-byte form needs no later overlong
    // check. Bytes 0x80 to 0xBF and 0xF5 and above fall to the final else.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // Refuses a sequence cut off by the end of the input. With size 3, i 1 and n 2, only one byte
    // follows the lead, and the test 2 <= 2 fails.
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      // Each continuation byte must have the form 10xxxxxx.
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong three- and four-byte forms, values above 0x10FFFF that an 0xF4 lead can
    // still reach, and the surrogate range.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

// Encodes cp as one to four bytes. The model only passes it values up to 0x10FFFF that are not
// surrogates. For 0xE9 the two bytes are 0xC0 | 3 and 0x80 | 0x29.
void model_append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Byte-at-a-time model of reading a string whose opening quote is doc[0].
Outcome model_string(std::string_view doc) {
  // p is the next byte to read. doc[0] is taken as the opening quote and never looked at.
  std::size_t p = 1;
  // Builds a failed Outcome placed at p. The line counts the newlines before p, and the column
  // counts the bytes from the last line start to p. Because p has already moved past the offending
  // byte, a control byte at doc[3] gives p 4 and column 4.
  const auto fail = [&](std::string message) {
    Outcome o;
    o.text = std::move(message);
    o.line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < p; ++i) {
      if (doc[i] == '\n') ++o.line, line_start = i + 1;
    }
    o.column = p - line_start;
    return o;
  };
  // Empty when the four hex digits were read, else the failure message.
  const auto hex4 = [&](std::uint32_t& v) -> std::string {
    // With fewer than four bytes left, the failure is placed at the end of the input, whatever
    // those bytes are.
    if (doc.size() - p < 4) {
      p = doc.size();
      return "EOF while parsing a string";
    }
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = doc[p++];
      int h = -1;
      if (c >= '0' && c <= '9') h = c - '0';
      if (c >= 'a' && c <= 'f') h = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') h = c - 'A' + 10;
      // p is already past the bad digit, so the column points at that digit.
      if (h < 0) return "invalid escape";
      v = (v << 4) | static_cast<std::uint32_t>(h);
    }
    return {};
  };
  std::string out;
  // Set once any raw byte at or above 0x80 is copied. Only then is the decoded text checked as
  // UTF-8, and only after the closing quote. So a control byte or bad escape later in the string
  // is reported ahead of a bad byte earlier in it, and a UTF-8 failure lands at the closing quote.
  bool high = false;
  for (;;) {
    if (p == doc.size()) return fail("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(doc[p++]);
    if (c == '"') break;
    // Only bytes below 0x20 are refused; 0x7F and space are copied.
    if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (c != '\\') {
      high |= c >= 0x80;
      out += static_cast<char>(c);
      continue;
    }
    // A backslash as the last byte fails with the same message as a missing quote.
    if (p == doc.size()) return fail("EOF while parsing a string");
    const char e = doc[p++];
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        std::uint32_t cp;
        if (auto bad = hex4(cp); !bad.empty()) return fail(std::move(bad));
        // A second half with no first half before it fails.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (p == doc.size()) return fail("EOF while parsing a string");
          if (doc[p] != '\\') return fail("unexpected end of hex escape");
          ++p;
          if (p == doc.size()) return fail("EOF while parsing a string");
          if (doc[p] != 'u') return fail("unexpected end of hex escape");
          ++p;
          std::uint32_t low;
          if (auto bad = hex4(low); !bad.empty()) return fail(std::move(bad));
          // Any second value outside 0xDC00 to 0xDFFF fails, another first half included.
          if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
          cp = (((cp - 0xD800) << 10) | (low - 0xDC00)) + 0x10000;
        }
        model_append_utf8(out, cp);
        break;
      }
      default:
        return fail("invalid escape");
    }
  }
  if (high && !model_utf8(out)) return fail("invalid unicode code point");
  Outcome o;
  o.ok = true;
  o.text = std::move(out);
  // Bytes read, counting both quotes, so any text after the closing quote is excluded.
  o.consumed = p;
  return o;
}

// The reader on a heap copy of exactly doc.size() bytes, so a sanitizer build sees
// any read past the end.
Outcome read_string(std::string_view doc) {
  // A std::string keeps a terminating byte past its end, but this buffer has none, so reading even
  // one byte too far leaves the allocation.
  const auto copy = std::make_unique<char[]>(doc.size());
  std::copy(doc.begin(), doc.end(), copy.get());
  const std::string_view text(copy.get(), doc.size());
  TextReader r(text);
  r.bump();
  std::string_view s;
  Outcome o;
  if (r.parse_string(s)) {
    o.ok = true;
    o.text = std::string(s);
    // Compared with the model's p, so the reader must stop right after the closing quote.
    o.consumed = r.offset();
  } else {
    // On failure consumed stays 0, as in the model's failed Outcome.
    Error e = r.take_error();
    o.text = e.message;
    o.line = e.line;
    o.column = e.column;
  }
  return o;
}

void expect_same(const std::string& doc) {
  // The document is printed so that a failing case can be picked out among the thousands
  // generated.
  EXPECT_EQ(read_string(doc), model_string(doc)) << "document " << testing::PrintToString(doc);
}

// Pieces that stop the word scan, mark it as non-ASCII, or both.
const std::vector<std::string>& pieces() {
  // Built on the first call and shared by the tests below. The list holds complete, cut-off and
  // invalid escapes, raw control bytes, two bytes that do not stop a string (0x7F and space), and
  // raw bytes at or above 0x80, some forming complete sequences and some not.
  static const std::vector<std::string> all = {
      "\"",
      "\\",
      "\\n",
      "\\\"",
      "\\u00e9",
      "\\ud83d\\ude00",
      "\\ud83d",
      "\\u12",
      "\\x",
      "\\udc00",
      std::string(1, '\0'),
      "\x01",
      "\x1f",
      "\n",
      "\x7f",
      " ",
      "\xc3\xa7",
      "\xc3",
      "\xa7",
      "\xe2\x82\xac",
      "\xe2\x82",
      "\xf0\x9f\x98\x80",
      "\xf4\x90\x80\x80",
      "\xed\xa0\x80",
      "\xc0\xaf",
      "\xff",
      "\x80\x80",
  };
  return all;
}

TEST(StringScan, EveryPieceAtEveryOffsetOfTwoWords) {
  for (const auto& piece : pieces()) {
    // before runs from 0 to 17, which puts the piece at every offset of two eight-byte words and
    // on the first byte of a third. after runs from 0 to 9, which moves the end of the input
    // across a word boundary. With 27 pieces that makes 27 × 18 × 10 × 3 = 14580 documents.
    for (std::size_t before = 0; before <= 17; ++before) {
      for (std::size_t after = 0; after <= 9; ++after) {
        const std::string body = std::string(before, 'a') + piece + std::string(after, 'b');
        // When the piece is a bare quote, the string ends early and the rest becomes trailing
        // text, which consumed must exclude.
        expect_same("\"" + body + "\"");          // closed
        expect_same("\"" + body);                 // runs into the end of the input
        // The trailing text checks that the reader stops at the quote and not at a word boundary.
        expect_same("\"" + body + "\" , 12345");  // followed by more text
      }
    }
  }
}

TEST(StringScan, NonAsciiTextBeforeAndAfterEscapes) {
  // Long non-ASCII runs, escapes landing on every word boundary in between.
  const std::string tr = "\xc4\x9f\xc3\xbc\xc5\x9f\xc4\xb1\xc3\xb6\xc3\xa7";  // 12 bytes, 6 letters
  // Shifting by 0 to 16 bytes moves each multi-byte letter, and the piece, across both halves of a
  // word.
  for (std::size_t lead = 0; lead <= 16; ++lead) {
    for (const auto& piece : pieces()) {
      const std::string body = std::string(lead, 'x') + tr + piece + tr + "y" + tr;
      expect_same("\"" + body + "\"");
      expect_same("\"" + body);
    }
  }
}

TEST(StringScan, RandomStringsAgreeWithTheModel) {
  std::mt19937_64 rng(20240611);
  const auto& all = pieces();
  for (int round = 0; round < 40000; ++round) {
    std::string doc = "\"";
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      // The last three values of pick give a run of 0 to 10 copies of 'a', 'b' or 'c' instead of a
      // piece.
      const auto pick = rng() % (all.size() + 3);
      if (pick < all.size()) {
        // Skip the closing quote most of the time so strings get long.
        if (all[pick] == "\"" && rng() % 4 != 0) continue;
        doc += all[pick];
      } else {
        doc += std::string(rng() % 11, static_cast<char>('a' + pick % 3));
      }
    }
    // About two in three documents get a closing quote; the rest run into the end of the input.
    if (rng() % 3 != 0) doc += '"';
    expect_same(doc);
    // Stops at the first mismatch so that one bug does not print thousands of failures.
    if (HasFailure()) return;
  }
}

TEST(StringScan, Utf8CheckFindsTheFirstBadByteAfterAsciiRuns) {
  // Adds one three-byte piece that pieces() lacks. is_valid_utf8 is checked on its own, on an
  // exact-size heap copy, against the model.
  const std::vector<std::string> odd = {"\xc3\xa7",     "\xc3",     "\xa7", "\xe2\x82\xac",     "\xf0\x9f\x98\x80",
                                        "\xed\xa0\x80", "\xc0\xaf", "\xff", "\xf4\x90\x80\x80", "\xe0\x80\xaf"};
  for (const auto& piece : odd) {
    for (std::size_t before = 0; before <= 17; ++before) {
      for (std::size_t after = 0; after <= 17; ++after) {
        const std::string s = std::string(before, 'a') + piece + std::string(after, 'b');
        const auto copy = std::make_unique<char[]>(s.size());
        std::copy(s.begin(), s.end(), copy.get());
        EXPECT_EQ(is_valid_utf8(std::string_view(copy.get(), s.size())), model_utf8(s)) << testing::PrintToString(s);
      }
    }
  }
}

// Checks parse_decimal_u64 around 2^64 − 1. One leading plus and any number of leading zeros are
// accepted. One past the top, extra digits, a non-digit anywhere, a trailing space, empty input, a
// lone or doubled plus, and a minus are all refused.
TEST(StringScan, DecimalU64AroundTheTopOfTheRange) {
  struct Case {
    std::string_view text;
    bool ok;
    std::uint64_t value;
  };
  const Case cases[] = {
      {"9999999999999999999", true, 9999999999999999999ULL},
      {"+9999999999999999999", true, 9999999999999999999ULL},
      {"10000000000000000000", true, 10000000000000000000ULL},
      {"18446744073709551615", true, 18446744073709551615ULL},
      {"+18446744073709551615", true, 18446744073709551615ULL},
      {"0000018446744073709551615", true, 18446744073709551615ULL},
      {"000000000000000000000000000000001", true, 1},
      {"18446744073709551616", false, 0},
      {"18446744073709551620", false, 0},
      {"19999999999999999999", false, 0},
      {"99999999999999999999", false, 0},
      {"184467440737095516150", false, 0},
      {"1844674407370955161x", false, 0},
      {"184467440737095516x5", false, 0},
      {"18446744073709551615 ", false, 0},
      {"1234567890123456789x0", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"-1", false, 0},
      {"++1", false, 0},
  };
  for (const auto& c : cases) {
    // Starts at 7 so that the check below proves a failed parse leaves the output untouched.
    std::uint64_t v = 7;
    EXPECT_EQ(parse_decimal_u64(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 7) << c.text;
  }
}

}  // namespace
}  // namespace zun::json::test
