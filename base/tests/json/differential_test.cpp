// Generated documents, valid and damaged, read by our parser and by nlohmann-json:
// both must accept and refuse the same texts and agree on numbers' kinds and values.

#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/json/json.h"

#if ZUN_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>

namespace zun::json {
namespace {

// Generates random JSON texts from a seeded generator, so one seed always yields the same sequence
// of documents. `document` builds a well-formed text and `damage` edits a copy of it. All helpers
// draw from the single `rng_`, so adding or removing any `pick` call shifts every later document.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  std::string document() {
    std::string out;
    space(out);
    value(out, 0);
    space(out);
    return out;
  }

  // A few random edits: bytes dropped, doubled or replaced by JSON-ish ones.
  std::string damage(std::string doc) {
    // The replacement bytes are structural characters, number characters, letters of the literals,
    // a backslash, whitespace, a control byte and lone bytes that are not valid UTF-8 on their
    // own. A replacement can therefore break the syntax, the encoding or neither.
    static constexpr std::string_view kBytes = "{}[]\",:0123456789.eE+-tfnul\\ \t\n\x01\xc3\xff";
    // The loop stops early if erasures empty the text, since `pick(0, size - 1)` needs at least
    // one byte.
    const int edits = pick(1, 3);
    for (int i = 0; i < edits && !doc.empty(); ++i) {
      const auto at = static_cast<std::size_t>(pick(0, static_cast<int>(doc.size()) - 1));
      switch (pick(0, 2)) {
        case 0:
          doc.erase(at, 1);
          break;
        case 1:
          // Inserts a copy of the byte at `at` before it; doubling a space keeps the text valid,
          // while doubling a quote or comma does not.
          doc.insert(at, 1, doc[at]);
          break;
        default:
          doc[at] = kBytes[static_cast<std::size_t>(pick(0, static_cast<int>(kBytes.size()) - 1))];
      }
    }
    return doc;
  }

 private:
  // The bounds are inclusive at both ends, so `pick(0, 2)` gives one of three cases.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  void space(std::string& out) {
    static constexpr std::string_view kSpace = " \t\n\r";
    while (pick(0, 4) == 0) out.push_back(kSpace[static_cast<std::size_t>(pick(0, 3))]);
  }

  void number(std::string& out) {
    static const char* const kNumbers[] = {"0",
                                           "1",
                                           "-1",
                                           "18446744073709551615",
                                           "18446744073709551616",
                                           "-9223372036854775808",
                                           "-9223372036854775809",
                                           "0.5",
                                           "-2.5e-3",
                                           "1E10",
                                           "1e+2",
                                           "123456789012345678901234567890",
                                           "4294967296",
                                           "7.0"};
    // One draw in three takes a fixed text, including integers at and just past the 64-bit signed
    // and unsigned limits, exponent forms and a whole number written as a float.
    if (pick(0, 2) == 0) {
      out += kNumbers[pick(0, static_cast<int>(std::size(kNumbers)) - 1)];
    } else {
      out += std::to_string(pick(-100000, 100000));
      // One in four random integers gets a fraction from 0 to 999 with no leading zeros, e.g. -3
      // and 42 give "-3.42".
      if (pick(0, 3) == 0) out += "." + std::to_string(pick(0, 999));
    }
  }

  void string(std::string& out) {
    static const char* const kPieces[] = {
        "a",        "key",          "\\n", "\\\"", "\\\\", "\\u00e9", "\\ud83d\\ude00",
        "\xc3\xa9", "\xe2\x82\xac", "/",   "\\/",  " ",    "\\t"};
    out.push_back('"');
    const int n = pick(0, 4);
    // Pieces may repeat and keys come from the same table, so objects can hold duplicate keys such
    // as two "key" members.
    for (int i = 0; i < n; ++i) out += kPieces[pick(0, static_cast<int>(std::size(kPieces)) - 1)];
    out.push_back('"');
  }

  void value(std::string& out, int depth) {
    // Past depth 6 only scalars are drawn, so at most seven containers nest, at depths 0 to 6.
    const int kind = depth > 6 ? pick(0, 3) : pick(0, 5);
    switch (kind) {
      case 0:
        out += pick(0, 1) ? "true" : "false";
        break;
      case 1:
        out += "null";
        break;
      case 2:
        number(out);
        break;
      case 3:
        string(out);
        break;
      case 4: {
        out.push_back('[');
        const int n = pick(0, 4);
        for (int i = 0; i < n; ++i) {
          // A comma goes before every element but the first, so an empty array is "[]".
          if (i) out.push_back(',');
          space(out);
          value(out, depth + 1);
          space(out);
        }
        out.push_back(']');
        break;
      }
      default: {
        out.push_back('{');
        const int n = pick(0, 4);
        for (int i = 0; i < n; ++i) {
          if (i) out.push_back(',');
          space(out);
          string(out);
          space(out);
          out.push_back(':');
          space(out);
          value(out, depth + 1);
        }
        out.push_back('}');
      }
    }
  }

  // The only state; every method advances it in call order.
  std::mt19937 rng_;
};

// Same shape, same kinds, same numbers; keys as both hold them (sorted, unique).
void expect_same(const Value& ours, const nlohmann::json& theirs, const std::string& doc) {
  // An `ASSERT` here returns from this call only, so one wrong kind skips the value check but not
  // the caller's remaining siblings.
  switch (ours.kind()) {
    case Value::Kind::Null:
      EXPECT_TRUE(theirs.is_null()) << doc;
      return;
    case Value::Kind::Bool:
      ASSERT_TRUE(theirs.is_boolean()) << doc;
      EXPECT_EQ(*ours.as_bool(), theirs.get<bool>()) << doc;
      return;
    case Value::Kind::Unsigned:
      ASSERT_TRUE(theirs.is_number_unsigned()) << doc;
      EXPECT_EQ(*ours.as_unsigned(), theirs.get<std::uint64_t>()) << doc;
      return;
    case Value::Kind::Signed:
      // `is_number_integer` is also true for unsigned values, so the second check keeps the signed
      // and unsigned kinds apart.
      ASSERT_TRUE(theirs.is_number_integer() && !theirs.is_number_unsigned()) << doc;
      EXPECT_EQ(*ours.as_signed(), theirs.get<std::int64_t>()) << doc;
      return;
    case Value::Kind::Float:
      ASSERT_TRUE(theirs.is_number_float()) << doc;
      // Exact equality: both readers must round the same text to the same double.
      EXPECT_EQ(*ours.as_float(), theirs.get<double>()) << doc;
      return;
    case Value::Kind::String:
      ASSERT_TRUE(theirs.is_string()) << doc;
      EXPECT_EQ(*ours.as_string(), theirs.get<std::string>()) << doc;
      return;
    case Value::Kind::Sequence: {
      ASSERT_TRUE(theirs.is_array()) << doc;
      const auto& items = *ours.as_array();
      // Sizes are checked first so that `theirs[i]` never indexes past their array.
      ASSERT_EQ(items.size(), theirs.size()) << doc;
      for (std::size_t i = 0; i < items.size(); ++i) expect_same(items[i], theirs[i], doc);
      return;
    }
    case Value::Kind::Map: {
      ASSERT_TRUE(theirs.is_object()) << doc;
      const auto& members = *ours.as_object();
      ASSERT_EQ(members.size(), theirs.size()) << doc;
      // Pairs members by position, which relies on both sides holding keys in the same order; any
      // difference shows first in the key check.
      auto it = theirs.begin();
      for (const auto& member : members) {
        EXPECT_EQ(member.first, it.key()) << doc;
        expect_same(member.second, it.value(), doc);
        ++it;
      }
      return;
    }
  }
}

TEST(DifferentialTest, AgreesWithAnotherParserOnGeneratedDocuments) {
  // A fixed seed makes every run see the same 4000 documents.
  Generator gen(20240601);
  int accepted = 0;
  int refused = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string doc = gen.document();
    // Odd-numbered documents are damaged, so about half may be refused.
    if (i % 2 == 1) doc = gen.damage(doc);
    // Their reader takes "-0" as an integer; ours keeps it a float. Leave those out.
    if (doc.find("-0") != std::string::npos) continue;
    const auto ours = parse(doc);
    // With exceptions off, a failed read returns a discarded value instead of throwing.
    const auto theirs = nlohmann::json::parse(doc, nullptr, /*allow_exceptions=*/false);
    // Stops at the first disagreement and prints the document, plus our error text when we refused
    // it.
    ASSERT_EQ(ours.has_value(), !theirs.is_discarded())
        << doc << "\nours: " << (ours ? std::string("accepted") : ours.error().to_string());
    if (ours) {
      ++accepted;
      expect_same(*ours, theirs, doc);
      // Our written form is read back equal by both.
      const std::string written = to_string(*ours).value();
      EXPECT_EQ(*parse(written), *ours) << written;
      EXPECT_EQ(nlohmann::json::parse(written), theirs) << written;
    } else {
      ++refused;
    }
  }
  // Both floors make sure each branch was really exercised, since some damage leaves a text valid.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(refused, 500);
}

}  // namespace
}  // namespace zun::json
#endif
