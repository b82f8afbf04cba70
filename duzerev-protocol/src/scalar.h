#pragma once
// The member types behind each kind, and dispatch from a kind to its C++ type.

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "duzerev_protocol/message.h"

namespace zun::duzerev::proto::detail {

template <class T>
struct TypeTag {
  using type = T;
};

// Calls f(TypeTag<T>{}) with the member type of a scalar kind (not Message).
template <class F>
decltype(auto) with_scalar(Kind k, F&& f) {
  switch (k) {
    case Kind::Int32:
    case Kind::Enum:
      return f(TypeTag<std::int32_t>{});
    case Kind::Uint32:
      return f(TypeTag<std::uint32_t>{});
    case Kind::Int64:
      return f(TypeTag<std::int64_t>{});
    case Kind::Uint64:
      return f(TypeTag<std::uint64_t>{});
    case Kind::Float:
      return f(TypeTag<float>{});
    case Kind::Bool:
      return f(TypeTag<bool>{});
    case Kind::String:
      return f(TypeTag<std::string>{});
    case Kind::ByteArray:
    case Kind::Message:
      break;
  }
  return f(TypeTag<Bytes>{});
}

constexpr WireType kind_wire_type(Kind k) {
  switch (k) {
    case Kind::Float:
      return WireType::ThirtyTwoBit;
    case Kind::String:
    case Kind::ByteArray:
    case Kind::Message:
      return WireType::LengthDelimited;
    default:
      return WireType::Varint;
  }
}

constexpr bool is_packable(Kind k) { return kind_wire_type(k) != WireType::LengthDelimited; }

inline std::size_t varint_len(std::uint64_t v) { return (static_cast<std::size_t>(std::bit_width(v | 1)) + 6) / 7; }
inline std::size_t key_len(std::uint32_t number) { return varint_len(std::uint64_t{number} << 3); }

// The varint form of a number member: int32 and enumerations sign-extend to 64 bits.
inline std::uint64_t varint_of(std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); }
inline std::uint64_t varint_of(std::uint32_t v) { return v; }
inline std::uint64_t varint_of(std::int64_t v) { return static_cast<std::uint64_t>(v); }
inline std::uint64_t varint_of(std::uint64_t v) { return v; }
inline std::uint64_t varint_of(bool v) { return v ? 1 : 0; }

inline BoxBase* box_at(void* p) { return reinterpret_cast<BoxBase*>(p); }
inline const BoxBase* box_at(const void* p) { return reinterpret_cast<const BoxBase*>(p); }

}  // namespace zun::duzerev::proto::detail
