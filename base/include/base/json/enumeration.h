#pragma once
// Plain enumerations: an enum plus one table of its JSON strings in declaration order,
// found through `json_enum(E)` by argument-dependent lookup. Written as the string;
// read from the string or from a single-key object whose value is null.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "base/json/codec.h"

namespace zun::json {

template <class E>
struct EnumEntry {
  E value;
  std::string_view json;
  std::string_view diagnostic{};  // empty: the JSON string in upper camel case
};

template <class E, std::size_t N>
struct EnumDescriptor {
  std::string_view name;
  std::array<EnumEntry<E>, N> entries;
  bool has_catch_all = false;
  E catch_all_value{};

  // Every unknown string reads as this variant instead of failing.
  constexpr EnumDescriptor catch_all(E value) const {
    EnumDescriptor d = *this;
    d.has_catch_all = true;
    d.catch_all_value = value;
    return d;
  }
};

template <class E, std::size_t N>
constexpr EnumDescriptor<E, N> enumeration(std::string_view name, const EnumEntry<E> (&entries)[N]) {
  EnumDescriptor<E, N> d{name, {}};
  for (std::size_t i = 0; i < N; ++i) {
    d.entries[i] = entries[i];
  }
  return d;
}

template <class E>
concept Enumeration = std::is_enum_v<E> && requires(E e) {
  json_enum(e);
};

template <class E>
inline constexpr auto enum_descriptor = json_enum(E{});

// "doNotDisturb" -> "DoNotDisturb", "in-progress" -> "InProgress".
std::string upper_camel_case(std::string_view json_name);

namespace detail {
// The content beside an enumeration's name in the object form (nullptr: none).
bool read_unit_content(ValueReader& r, const Value* content);
// Text reader: the object form after '{': the name, ':' and null, then '}'.
bool read_enum_object_name(TextReader& r, std::string_view& name);
bool finish_enum_object(TextReader& r);
}  // namespace detail

template <Enumeration E>
struct EnumCodec {
  static constexpr const auto& desc = enum_descriptor<E>;
  static constexpr std::size_t N = desc.entries.size();
  static constexpr std::array<std::string_view, N> names = [] {
    std::array<std::string_view, N> n{};
    for (std::size_t i = 0; i < N; ++i) n[i] = desc.entries[i].json;
    return n;
  }();

  static bool lookup(std::string_view name, E& out) {
    for (const auto& entry : desc.entries) {
      if (entry.json == name) {
        out = entry.value;
        return true;
      }
    }
    if (desc.has_catch_all) {
      out = desc.catch_all_value;
      return true;
    }
    return false;
  }

  static bool read(TextReader& r, E& out) {
    const int c = r.peek();
    if (c == '"') {
      r.bump();
      std::string_view name;
      if (!r.parse_string(name)) return false;
      if (!lookup(name, out)) return r.fail_here(message::unknown_variant(name, names));
      return true;
    }
    if (c == '{') {
      if (!r.enter()) return false;
      r.bump();
      std::string_view name;
      if (!detail::read_enum_object_name(r, name)) return false;
      if (!lookup(name, out)) return r.fail_here(message::unknown_variant(name, names));
      if (!detail::finish_enum_object(r)) return false;
      r.leave();
      return true;
    }
    if (c == TextReader::kEnd) return r.fail_at_peek("EOF while parsing a value");
    return r.fail_at_peek("expected value");
  }

  static bool read(ValueReader& r, const Value& v, E& out) {
    const Value* content = nullptr;
    std::string_view name;
    if (const auto* s = v.as_string()) {
      name = *s;
    } else if (const auto* members = v.as_object()) {
      if (members->size() != 1) return r.invalid_value(Found::map(), "map with a single key");
      name = members->front().first;
      content = &members->front().second;
    } else {
      return r.invalid_type(v, "string or map");
    }
    if (!lookup(name, out)) return r.fail(message::unknown_variant(name, names));
    return detail::read_unit_content(r, content);
  }

  // An enum that ends in a `Count` enumerator must list every value before it.
  static constexpr bool table_complete() {
    if constexpr (requires { E::Count; }) {
      return N == static_cast<std::size_t>(E::Count);
    } else {
      return true;
    }
  }
  static_assert(table_complete(), "the JSON table of this enumeration misses values");

  static const EnumEntry<E>* entry_of(E v) {
    for (const auto& entry : desc.entries) {
      if (entry.value == v) return &entry;
    }
    return nullptr;
  }

  static std::string_view json_name(E v) {
    const auto* entry = entry_of(v);
    return entry ? entry->json : std::string_view();
  }

  static void write(Writer& w, E v) {
    if (const auto* entry = entry_of(v)) {
      w.string(entry->json);
      return;
    }
    w.fail(fmt::format("the enum {} has no name for the value {}", desc.name,
                       static_cast<long long>(static_cast<std::underlying_type_t<E>>(v))));
  }

  static void debug(std::string& out, E v) {
    for (const auto& entry : desc.entries) {
      if (entry.value == v) {
        if (entry.diagnostic.empty()) {
          out += upper_camel_case(entry.json);
        } else {
          out += entry.diagnostic;
        }
        return;
      }
    }
  }
};

template <Enumeration E>
struct Codec<E> : EnumCodec<E> {};

}  // namespace zun::json
