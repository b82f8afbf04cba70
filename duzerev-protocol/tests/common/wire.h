/*
 * Helpers that build expected protobuf wire bytes by hand, each returning a fresh vector, so tests
 * can compare codec output byte for byte; cat and field join the smaller pieces.
 */
#pragma once
// Builds raw wire bytes for tests: keys, varints, fixed values and length-delimited runs.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace zun::duzerev::proto::testing {

using Wire = std::vector<std::uint8_t>;

inline Wire varint(std::uint64_t v) {
  Wire out;
  // Emits seven bits per byte, low bits first, and sets the top bit while more bytes follow: 300
  // gives 0xAC, 0x02.
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v) | 0x80);
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// A key is number << 3 | wire type, so key(1, 2) is the single byte 0x0A.
inline Wire key(std::uint32_t number, unsigned wire_type) { return varint((std::uint64_t{number} << 3) | wire_type); }

inline Wire bytes(std::initializer_list<int> b) {
  Wire out;
  for (int x : b) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}

inline Wire text(std::string_view s) { return Wire(s.begin(), s.end()); }

inline Wire cat(std::initializer_list<Wire> parts) {
  Wire out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// key (length-delimited), length, payload
inline Wire field(std::uint32_t number, const Wire& payload) {
  return cat({key(number, 2), varint(payload.size()), payload});
}

}  // namespace zun::duzerev::proto::testing
