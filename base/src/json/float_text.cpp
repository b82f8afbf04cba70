/*
 * Turns floats and doubles into short decimal text in two layouts, both built from the shortest
 * round-trip digits that shortest_digits takes out of std::to_chars scientific output.
 * append_written makes JSON-friendly text: non-finite values become null, and exponent form is
 * used when the first digit's exponent falls outside -6 to 12. append_found spells out NaN and
 * infinities, and it switches to exponent form when the decimal point would sit more than 16
 * digits in or five or more zeros after the point. The exported overloads forward to these
 * templates per type, so a float keeps its own shortest digits.
 */
#include "float_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zun::json {
namespace {

// The shortest digits of a finite, non-negative value and the decimal exponent of
// the first digit: 0.015 gives digits "15" and exponent -2.
struct Digits {
  char digits[32];
  int count = 0;
  int exponent = 0;
};

template <class F>
Digits shortest_digits(F value) {
  char buf[64];
  // Without a precision, scientific to_chars gives the shortest digits that read back to the same
  // value, e.g. 0.015 as "1.5e-02". The loop below keeps only digits, so the point is skipped.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  Digits d;
  const char* p = buf;
  const char* end = res.ptr;
  while (p < end && *p != 'e') {
    if (*p >= '0' && *p <= '9') {
      d.digits[d.count++] = *p;
    }
    ++p;
  }
  if (p < end) {
    ++p;  // 'e'
    bool negative = false;
    if (*p == '+' || *p == '-') {
      negative = *p == '-';
      ++p;
    }
    int e = 0;
    while (p < end) {
      e = e * 10 + (*p - '0');
      ++p;
    }
    d.exponent = negative ? -e : e;
  }
  // Trailing zeros of the mantissa carry nothing.
  while (d.count > 1 && d.digits[d.count - 1] == '0') {
    --d.count;
  }
  return d;
}

void append_int(std::string& out, int v) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

template <class F>
void append_written(std::string& out, F value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Negative zero keeps its sign and prints "-0.0".
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  if (value == 0) {
    out += "0.0";
    return;
  }
  const Digits d = shortest_digits(value);
  const int e = d.exponent;
  if (e >= -6 && e <= 12) {
    if (e >= 0) {
      // Digits before the point, padded with zeros where the digits run out: 120 has digits "12"
      // and exponent 2, giving "120" and then ".0".
      for (int i = 0; i <= e; ++i) {
        out.push_back(i < d.count ? d.digits[i] : '0');
      }
      out.push_back('.');
      if (d.count > e + 1) {
        out.append(d.digits + e + 1, d.count - e - 1);
      } else {
        out.push_back('0');
      }
    } else {
      out += "0.";
      // Zeros between the point and the first digit: 0.015 (exponent -2) gives "0.0" and then
      // "15".
      out.append(static_cast<std::size_t>(-e - 1), '0');
      out.append(d.digits, d.count);
    }
    return;
  }
  out.push_back(d.digits[0]);
  if (d.count > 1) {
    out.push_back('.');
    out.append(d.digits + 1, d.count - 1);
  }
  out.push_back('e');
  out.push_back(e < 0 ? '-' : '+');
  append_int(out, std::abs(e));
}

}  // namespace

void append_written_float(std::string& out, float value) { append_written(out, value); }
void append_written_float(std::string& out, double value) { append_written(out, value); }

namespace {

template <class F>
void append_found(std::string& out, F value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  if (value == 0) {
    out += "0.0";
    return;
  }
  const Digits d = shortest_digits(value);
  const int length = d.count;
  // For 0.015, length is 2 and the exponent is -2, so k is -3 and kk is -1. That takes the third
  // branch and yields "0.015".
  const int k = d.exponent - (length - 1);  // exponent of the last digit
  const int kk = length + k;                // position of the decimal point
  if (k >= 0 && kk <= 16) {
    out.append(d.digits, length);
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(d.digits, kk);
    out.push_back('.');
    out.append(d.digits + kk, length - kk);
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(d.digits, length);
  } else {
    out.push_back(d.digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(d.digits + 1, length - 1);
    }
    out.push_back('e');
    // The printed exponent is the first digit's, with no plus sign: 1e21 has kk 22 and prints
    // "1e21".
    append_int(out, kk - 1);
  }
}

}  // namespace

void append_found_float(std::string& out, double value) { append_found(out, value); }
// A 32-bit value shows its own shortest digits (0.6, not 0.6000000238418579).
void append_found_float(std::string& out, float value) { append_found(out, value); }

}  // namespace zun::json
