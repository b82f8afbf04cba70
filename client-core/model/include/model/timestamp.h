#pragma once
// A moment in the chat service's own unit, carried as a JSON integer (0 to 2^64-1).
// Nothing here converts it to a date; it is read, kept and written back.

#include <compare>
#include <cstdint>
#include <string>

#include "base/json/codec.h"

namespace zun::model {

class Timestamp {
 public:
  constexpr Timestamp() = default;
  constexpr explicit Timestamp(std::uint64_t value) : value_(value) {}

  constexpr std::uint64_t get() const { return value_; }

  friend constexpr auto operator<=>(Timestamp, Timestamp) = default;

 private:
  std::uint64_t value_ = 0;
};

}  // namespace zun::model

template <>
struct zun::json::Codec<zun::model::Timestamp> {
  static bool read(TextReader& r, zun::model::Timestamp& out);
  static bool read(ValueReader& r, const Value& v, zun::model::Timestamp& out);
  static void write(Writer& w, zun::model::Timestamp v) { w.unsigned_integer(v.get()); }
  // Timestamp(1700000000)
  static void debug(std::string& out, zun::model::Timestamp v);
};
