#pragma once

#include <cmath>
// Codec<T>: how one C++ type is read from every input kind, written, and shown in
// diagnostic form. The scalars, optionals, lists, maps and the value types live here;
// records, enumerations and tagged variants get theirs from their descriptor tables
// (record.h, enumeration.h, tagged.h). A type with an unusual JSON form (an
// identifier held as a decimal string, say) specialises Codec itself:
//
//   template <> struct zun::json::Codec<MyId> {
//     static bool read(TextReader& r, MyId& out);                     // JSON text/bytes
//     static bool read(ValueReader& r, const Value& v, MyId& out);    // tree/buffered
//     static void write(Writer& w, const MyId& v);
//     static void debug(std::string& out, const MyId& v);
//     // optional: static constexpr bool write_may_fail = true;
//     // optional, for map keys: read_key(std::string_view, MyId&, std::string& error)
//     //                         and key_text(const MyId&) -> std::string
//   };

#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json/error.h"
#include "base/secret.h"
#include "base/json/reader.h"
#include "base/json/value.h"
#include "base/json/writer.h"

namespace zun::json {

template <class T>
struct Codec;

template <class T>
concept Encodable = requires {
  sizeof(Codec<T>);
};

// Whether a T has values with no written form at all (a variant's catch-all). Any write
// may still fail at run time for text that is not valid UTF-8.
template <class T>
constexpr bool write_may_fail() {
  if constexpr (requires { Codec<T>::write_may_fail; }) {
    return Codec<T>::write_may_fail;
  } else {
    return false;
  }
}

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool is_optional_v = IsOptional<T>::value;

void append_found_float(std::string& out, double v);
void append_found_float(std::string& out, float v);
void write_value(Writer& w, const Value& v);

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return "i8";
    else if constexpr (sizeof(T) == 2) return "i16";
    else if constexpr (sizeof(T) == 4) return "i32";
    else return "i64";
  } else {
    if constexpr (sizeof(T) == 1) return "u8";
    else if constexpr (sizeof(T) == 2) return "u16";
    else if constexpr (sizeof(T) == 4) return "u32";
    else return "u64";
  }
}

// Integer from a classified number; the failure's message, or empty on success.
template <class T>
bool integer_from(const Number& n, T& out, std::string& error) {
  constexpr std::string_view name = integer_name<T>();
  switch (n.kind) {
    case Number::Kind::Unsigned:
      if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        out = static_cast<T>(n.u);
        return true;
      }
      error = message::invalid_value(n.found(), name);
      return false;
    case Number::Kind::Signed:
      if constexpr (std::is_signed_v<T>) {
        if (n.i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
          out = static_cast<T>(n.i);
          return true;
        }
      }
      error = message::invalid_value(n.found(), name);
      return false;
    case Number::Kind::Float:
      break;
  }
  error = message::invalid_type(n.found(), name);
  return false;
}

inline bool number_of(const Value& v, Number& n) {
  if (const auto* u = v.as_unsigned()) {
    n.kind = Number::Kind::Unsigned;
    n.u = *u;
    return true;
  }
  if (const auto* i = v.as_signed()) {
    n.kind = Number::Kind::Signed;
    n.i = *i;
    return true;
  }
  if (const auto* f = v.as_float()) {
    n.kind = Number::Kind::Float;
    n.f = *f;
    return true;
  }
  return false;
}

inline bool is_number_start(int c) { return c == '-' || (c >= '0' && c <= '9'); }

}  // namespace detail

// ---------------------------------------------------------------- scalars

template <>
struct Codec<bool> {
  static bool read(TextReader& r, bool& out) {
    const int c = r.peek();
    if (c == 't') {
      r.bump();
      out = true;
      return r.parse_ident("rue");
    }
    if (c == 'f') {
      r.bump();
      out = false;
      return r.parse_ident("alse");
    }
    return r.peek_invalid_type("a boolean");
  }
  static bool read(ValueReader& r, const Value& v, bool& out) {
    if (const auto* b = v.as_bool()) {
      out = *b;
      return true;
    }
    return r.invalid_type(v, "a boolean");
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
  static void debug(std::string& out, bool v) { out += v ? "true" : "false"; }
};

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) struct Codec<T> {
  static bool read(TextReader& r, T& out) {
    if (!detail::is_number_start(r.peek())) {
      return r.peek_invalid_type(detail::integer_name<T>());
    }
    Number n;
    if (!r.parse_number(n)) return false;
    std::string error;
    if (detail::integer_from(n, out, error)) return true;
    return r.fail_here(std::move(error));
  }
  static bool read(ValueReader& r, const Value& v, T& out) {
    Number n;
    if (!detail::number_of(v, n)) {
      return r.invalid_type(v, detail::integer_name<T>());
    }
    std::string error;
    if (detail::integer_from(n, out, error)) return true;
    return r.fail(std::move(error));
  }
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.signed_integer(v);
    } else {
      w.unsigned_integer(v);
    }
  }
  static void debug(std::string& out, T v) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
  }
};

template <class T>
requires std::is_floating_point_v<T>
struct Codec<T> {
  static constexpr std::string_view name = sizeof(T) == 4 ? "f32" : "f64";
  static T from(const Number& n) {
    switch (n.kind) {
      case Number::Kind::Unsigned:
        return static_cast<T>(n.u);
      case Number::Kind::Signed:
        return static_cast<T>(n.i);
      case Number::Kind::Float:
        break;
    }
    return static_cast<T>(n.f);
  }
  static bool read(TextReader& r, T& out) {
    if (!detail::is_number_start(r.peek())) {
      return r.peek_invalid_type(name);
    }
    Number n;
    if (!r.parse_number(n)) return false;
    out = from(n);
    // Beyond the type's range the nearest value is infinite, which would be written
    // back as null and lost: refuse it instead.
    if (!std::isfinite(out)) return r.invalid_value_here(n.found(), name);
    return true;
  }
  static bool read(ValueReader& r, const Value& v, T& out) {
    Number n;
    if (!detail::number_of(v, n)) {
      return r.invalid_type(v, name);
    }
    out = from(n);
    if (!std::isfinite(out)) return r.invalid_value(n.found(), name);
    return true;
  }
  static void write(Writer& w, T v) { w.floating(v); }
  static void debug(std::string& out, T v) { detail::append_found_float(out, v); }
};

template <>
struct Codec<std::string> {
  static bool read(TextReader& r, std::string& out) {
    if (r.peek() != '"') {
      return r.peek_invalid_type("a string");
    }
    r.bump();
    std::string_view s;
    if (!r.parse_string(s)) return false;
    out.assign(s);
    return true;
  }
  static bool read(ValueReader& r, const Value& v, std::string& out) {
    if (const auto* s = v.as_string()) {
      out = *s;
      return true;
    }
    return r.invalid_type(v, "a string");
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static void debug(std::string& out, const std::string& v) { append_quoted_text(out, v); }
  static bool read_key(std::string_view text, std::string& out, std::string&) {
    out.assign(text);
    return true;
  }
  static const std::string& key_text(const std::string& v) { return v; }
};

// ---------------------------------------------------------------- optional values

template <class T>
struct Codec<std::optional<T>> {
  static constexpr bool write_may_fail = json::write_may_fail<T>();
  static bool read(TextReader& r, std::optional<T>& out) {
    if (r.peek() == 'n') {
      r.bump();
      out.reset();
      return r.parse_ident("ull");
    }
    return Codec<T>::read(r, out.emplace());
  }
  static bool read(ValueReader& r, const Value& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    return Codec<T>::read(r, v, out.emplace());
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
  static void debug(std::string& out, const std::optional<T>& v) {
    if (!v) {
      out += "None";
      return;
    }
    out += "Some(";
    Codec<T>::debug(out, *v);
    out += ")";
  }
};

// A key with three states: absent (outer empty), null (inner empty), a value.
template <class T>
struct Codec<std::optional<std::optional<T>>> {
  using Type = std::optional<std::optional<T>>;
  static constexpr bool write_may_fail = json::write_may_fail<T>();
  static bool read(TextReader& r, Type& out) { return Codec<std::optional<T>>::read(r, out.emplace()); }
  static bool read(ValueReader& r, const Value& v, Type& out) {
    return Codec<std::optional<T>>::read(r, v, out.emplace());
  }
  static void write(Writer& w, const Type& v) {
    if (v) {
      Codec<std::optional<T>>::write(w, *v);
    } else {
      w.null();
    }
  }
  static void debug(std::string& out, const Type& v) {
    if (!v) {
      out += "None";
      return;
    }
    out += "Some(";
    Codec<std::optional<T>>::debug(out, *v);
    out += ")";
  }
};

// ---------------------------------------------------------------- lists and maps

template <class T, class A>
struct Codec<std::vector<T, A>> {
  using Type = std::vector<T, A>;
  static constexpr bool write_may_fail = json::write_may_fail<T>();
  static bool read(TextReader& r, Type& out) {
    if (r.peek() != '[') {
      return r.peek_invalid_type("a sequence");
    }
    if (!r.enter()) return false;
    r.bump();
    out.clear();  // a defaulted list's initial value is replaced, not extended
    bool first = true;
    for (;;) {
      bool has = false;
      if (!r.seq_next(first, has)) return false;
      if (!has) break;
      if (!Codec<T>::read(r, out.emplace_back())) return false;
    }
    r.bump();  // ']'
    r.leave();
    return true;
  }
  static bool read(ValueReader& r, const Value& v, Type& out) {
    const auto* items = v.as_array();
    if (!items) {
      return r.invalid_type(v, "a sequence");
    }
    if (!r.enter()) return false;
    out.clear();
    out.reserve(items->size());
    for (const auto& item : *items) {
      if (!Codec<T>::read(r, item, out.emplace_back())) return false;
    }
    r.leave();
    return true;
  }
  static void write(Writer& w, const Type& v) {
    auto scope = w.begin_array();
    for (const auto& item : v) {
      w.element(scope);
      Codec<T>::write(w, item);
    }
    w.end_array(scope);
  }
  static void debug(std::string& out, const Type& v) {
    out += "[";
    bool first = true;
    for (const auto& item : v) {
      if (!first) out += ", ";
      first = false;
      Codec<T>::debug(out, item);
    }
    out += "]";
  }
};

// A JSON object keyed by K's text; a repeated key replaces the earlier entry.
template <class K, class V, class C, class A>
struct Codec<std::map<K, V, C, A>> {
  using Type = std::map<K, V, C, A>;
  static constexpr bool write_may_fail = json::write_may_fail<V>();
  static bool read(TextReader& r, Type& out) {
    if (r.peek() != '{') {
      return r.peek_invalid_type("a map");
    }
    if (!r.enter()) return false;
    r.bump();
    out.clear();  // a defaulted map's initial value is replaced, not merged
    bool first = true;
    for (;;) {
      bool has = false;
      std::string_view key_text;
      if (!r.map_next_key(first, has, key_text)) return false;
      if (!has) break;
      K key{};
      std::string error;
      if (!Codec<K>::read_key(key_text, key, error)) return r.fail_here(std::move(error));
      V value{};
      if (!r.map_colon() || !Codec<V>::read(r, value)) return false;
      out.insert_or_assign(std::move(key), std::move(value));
    }
    r.bump();  // '}'
    r.leave();
    return true;
  }
  static bool read(ValueReader& r, const Value& v, Type& out) {
    const auto* members = v.as_object();
    if (!members) {
      return r.invalid_type(v, "a map");
    }
    if (!r.enter()) return false;
    out.clear();
    for (const auto& [key_text, item] : *members) {
      K key{};
      std::string error;
      if (!Codec<K>::read_key(key_text, key, error)) return r.fail(std::move(error));
      V value{};
      if (!Codec<V>::read(r, item, value)) return false;
      out.insert_or_assign(std::move(key), std::move(value));
    }
    r.leave();
    return true;
  }
  static void write(Writer& w, const Type& v) {
    auto scope = w.begin_object();
    for (const auto& [key, item] : v) {
      w.key(scope, Codec<K>::key_text(key));
      Codec<V>::write(w, item);
    }
    w.end_object(scope);
  }
  static void debug(std::string& out, const Type& v) {
    out += "{";
    bool first = true;
    for (const auto& [key, item] : v) {
      if (!first) out += ", ";
      first = false;
      Codec<K>::debug(out, key);
      out += ": ";
      Codec<V>::debug(out, item);
    }
    out += "}";
  }
};

// ---------------------------------------------------------------- values

template <>
struct Codec<Value> {
  static bool read(TextReader& r, Value& out) { return read_value_tree(r, out, /*sorted=*/true); }
  // Canonical like the text reader's tree, whatever order the input tree holds.
  static bool read(ValueReader& r, const Value& v, Value& out) { return copy_value_tree(r, v, out, /*sorted=*/true); }
  static void write(Writer& w, const Value& v) { detail::write_value(w, v); }
  static void debug(std::string& out, const Value& v);
};

template <>
struct Codec<BufferedValue> {
  static bool read(TextReader& r, BufferedValue& out) { return read_value_tree(r, out.value(), /*sorted=*/false); }
  static bool read(ValueReader& r, const Value& v, BufferedValue& out) {
    return copy_value_tree(r, v, out.value(), /*sorted=*/false);
  }
  static void write(Writer& w, const BufferedValue& v) { detail::write_value(w, v.value()); }
  static void debug(std::string& out, const BufferedValue& v) { Codec<Value>::debug(out, v.value()); }
};

// A secret travels in the clear where a record carries it (a token handed to its
// owner), but its diagnostic form never shows it.
template <class T>
struct Codec<zun::Secret<T>> {
  static bool read(TextReader& r, zun::Secret<T>& out) { return Codec<T>::read(r, out.expose_mut()); }
  static bool read(ValueReader& r, const Value& v, zun::Secret<T>& out) {
    return Codec<T>::read(r, v, out.expose_mut());
  }
  static void write(Writer& w, const zun::Secret<T>& v) { Codec<T>::write(w, v.expose()); }
  static void debug(std::string& out, const zun::Secret<T>&) { out += zun::kRedacted; }
};

// A 64-bit unsigned value carried as a decimal string ("+007" reads as 7, written
// "7"); a JSON number is refused. T is built from and gives back its std::uint64_t
// through T(std::uint64_t) and get().
template <class T>
struct DecimalStringCodec {
  static constexpr std::string_view kExpected = "an unsigned 64-bit integer as a decimal string";

  static bool read(TextReader& r, T& out) {
    if (r.peek() != '"') {
      return r.peek_invalid_type(kExpected);
    }
    r.bump();
    std::string_view s;
    if (!r.parse_string(s)) return false;
    std::uint64_t v = 0;
    if (!parse_decimal_u64(s, v)) {
      return r.invalid_value_here(Found::of_string(s), kExpected);
    }
    out = T(v);
    return true;
  }
  static bool read(ValueReader& r, const Value& v, T& out) {
    const auto* s = v.as_string();
    if (!s) {
      return r.invalid_type(v, kExpected);
    }
    std::uint64_t n = 0;
    if (!parse_decimal_u64(*s, n)) {
      return r.invalid_value(Found::of_string(*s), kExpected);
    }
    out = T(n);
    return true;
  }
  static bool read_key(std::string_view text, T& out, std::string& error) {
    std::uint64_t n = 0;
    if (!parse_decimal_u64(text, n)) {
      error = message::invalid_value(Found::of_string(text), kExpected);
      return false;
    }
    out = T(n);
    return true;
  }
  static std::string key_text(const T& v) { return std::to_string(v.get()); }
  static void write(Writer& w, const T& v) {
    char buf[24];
    buf[0] = '"';
    auto res = std::to_chars(buf + 1, buf + sizeof buf - 1, v.get());
    *res.ptr++ = '"';
    w.raw(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
  }
};

}  // namespace zun::json
