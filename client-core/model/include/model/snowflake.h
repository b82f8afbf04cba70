#pragma once
// The identifier of every chat entity: an unsigned 64-bit number that travels in JSON
// as a string of decimal digits, never as a JSON number.

#include <compare>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "base/json/codec.h"

namespace zun::model {

class Snowflake {
 public:
  constexpr Snowflake() = default;
  constexpr explicit Snowflake(std::uint64_t value) : value_(value) {}

  constexpr std::uint64_t get() const { return value_; }

  friend constexpr auto operator<=>(Snowflake, Snowflake) = default;

 private:
  std::uint64_t value_ = 0;
};

}  // namespace zun::model

template <>
struct zun::json::Codec<zun::model::Snowflake> : zun::json::DecimalStringCodec<zun::model::Snowflake> {
  // Snowflake(42)
  static void debug(std::string& out, zun::model::Snowflake v);
};

template <>
struct std::hash<zun::model::Snowflake> {
  std::size_t operator()(zun::model::Snowflake v) const noexcept { return std::hash<std::uint64_t>{}(v.get()); }
};

// Log lines show the bare number.
template <>
struct fmt::formatter<zun::model::Snowflake> : fmt::formatter<std::uint64_t> {
  template <class Ctx>
  auto format(zun::model::Snowflake v, Ctx& ctx) const {
    return fmt::formatter<std::uint64_t>::format(v.get(), ctx);
  }
};
