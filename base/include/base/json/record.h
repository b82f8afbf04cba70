#pragma once
// Records: a plain struct plus one table of its fields, in declaration order. Reading
// (object and array forms, every input kind), writing (compact and pretty) and the
// diagnostic form all walk that table. See json.h for the usage.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/json/codec.h"

namespace zun::json {

// How a field is written.
enum class WriteRule : std::uint8_t {
  Always,          // an absent optional as null
  OmitWhenAbsent,  // optional: no key when absent
  OmitWhenEmpty,   // list, map or text (or an optional one): no key when empty or absent
  OmitWhenFalse,   // boolean: no key when false
};

namespace detail {
template <class P>
struct MemberTraits;
template <class R, class M>
struct MemberTraits<M R::*> {
  using Record = R;
  using Type = M;
};
}  // namespace detail

// One field: the JSON key, the member, and its presence and write rules. The presence
// rule follows from the member's type and .defaulted():
//   required            T                         missing key fails
//   optional            std::optional<T>          missing key or null: absent
//   defaulted           T + .defaulted()          missing key (or array position): default
//   optional+defaulted  std::optional<T> + .defaulted()   may also be left off the array form
// A three-state key (absent / null / value) is std::optional<std::optional<T>>: it is
// left out when absent and written as null when null.
template <auto Ptr>
struct Field {
  using Record = typename detail::MemberTraits<decltype(Ptr)>::Record;
  using Type = typename detail::MemberTraits<decltype(Ptr)>::Type;
  static constexpr auto member = Ptr;

  std::string_view key;
  std::string_view diagnostic_name{};  // empty: the key in lower snake case
  bool has_default = false;
  Type (*make_default)() = nullptr;  // nullptr: the member's initial value
  WriteRule write_rule = WriteRule::Always;
  bool written = true;              // false: read only, never in the written forms
  bool null_reads_default = false;  // null reads as the default, like a missing key

  // Missing key, or missing trailing position of the array form: the member keeps
  // its initial value (the default member initializer), or takes make().
  constexpr Field defaulted(Type (*make)() = nullptr) const {
    Field f = *this;
    f.has_default = true;
    f.make_default = make;
    return f;
  }
  constexpr Field omit_when_absent() const {
    static_assert(detail::is_optional_v<Type>, "only an optional field can be absent");
    Field f = *this;
    f.write_rule = WriteRule::OmitWhenAbsent;
    return f;
  }
  constexpr Field omit_when_empty() const {
    Field f = *this;
    f.write_rule = WriteRule::OmitWhenEmpty;
    return f;
  }
  constexpr Field omit_when_false() const {
    static_assert(std::is_same_v<Type, bool>, "only a boolean field can be false");
    Field f = *this;
    f.write_rule = WriteRule::OmitWhenFalse;
    return f;
  }
  // Read as usual but left out of both writers (secrets that stay in memory); the
  // diagnostic form still shows it.
  constexpr Field never_written() const {
    Field f = *this;
    f.written = false;
    return f;
  }
  // A null reads as the default (.defaulted()'s value, else the initial value) where the
  // type alone refuses null; writing is unchanged.
  constexpr Field null_as_default() const {
    Field f = *this;
    f.null_reads_default = true;
    return f;
  }
  // The in-memory name shown by the diagnostic form, when the key's snake case is not it.
  constexpr Field named(std::string_view name) const {
    Field f = *this;
    f.diagnostic_name = name;
    return f;
  }
};

template <auto Ptr>
constexpr Field<Ptr> field(std::string_view key) {
  return Field<Ptr>{key};
}

template <class R, class... F>
struct RecordDescriptor {
  static constexpr std::size_t size = sizeof...(F);
  using Record = R;
  std::string_view name;
  std::tuple<F...> fields;
};

// The table of a record: its type name (for messages and the diagnostic form) and
// its fields in declaration order.
template <class First, class... Rest>
constexpr auto record(std::string_view name, First first, Rest... rest) {
  using R = typename First::Record;
  static_assert((std::is_same_v<R, typename Rest::Record> && ...), "all fields of one record");
  static_assert(1 + sizeof...(Rest) <= 64, "a record has at most 64 fields");
  return RecordDescriptor<R, First, Rest...>{name, {first, rest...}};
}
template <class R>
constexpr auto empty_record(std::string_view name) {
  return RecordDescriptor<R>{name, {}};
}

// A type is a record when it has `static constexpr auto json_record()`.
template <class T>
concept Record = requires {
  T::json_record();
};

template <class T>
inline constexpr auto record_descriptor = T::json_record();

// How a record is named in messages: "struct User" / "struct User with 7 elements",
// or for the struct variant of a tagged type "struct variant GateSetting::Manual".
struct StructName {
  std::string_view type;
  std::string_view variant{};

  std::string expecting() const;
  std::string expecting_elements(std::size_t count) const;
};

std::string snake_case(std::string_view key);

template <Record R>
struct RecordCodec {
  static constexpr const auto& desc = record_descriptor<R>;
  static constexpr std::size_t N = std::remove_cvref_t<decltype(desc)>::size;
  static constexpr std::array<std::string_view, N> keys = [] {
    std::array<std::string_view, N> k{};
    [&]<std::size_t... I>(std::index_sequence<I...>) { ((k[I] = std::get<I>(desc.fields).key), ...); }
    (std::make_index_sequence<N>{});
    return k;
  }();

  template <std::size_t I>
  using FieldAt = std::remove_cvref_t<decltype(std::get<I>(desc.fields))>;

  static constexpr bool write_may_fail = [] {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (json::write_may_fail<typename FieldAt<I>::Type>() || ...);
    }
    (std::make_index_sequence<N>{});
  }();

  static StructName own_name() { return StructName{desc.name}; }

  // Position of a key, trying the one after the last match first (keys mostly come
  // in declaration order); -1 for an unknown key.
  static int find(std::string_view key, std::size_t hint) {
    if (hint < N && keys[hint] == key) return static_cast<int>(hint);
    for (std::size_t i = 0; i < N; ++i) {
      if (keys[i] == key) return static_cast<int>(i);
    }
    return -1;
  }

  // Calls fn(field) for the field at a run-time position.
  template <class Fn>
  static bool with_field(std::size_t index, Fn&& fn) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      bool ok = false;
      (void)((index == I && (ok = fn(std::get<I>(desc.fields)), true)) || ...);
      return ok;
    }
    (std::make_index_sequence<N>{});
  }
  // Calls fn(index, field) for every field in order while it returns true.
  template <class Fn>
  static bool each_field(Fn&& fn) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (fn(std::integral_constant<std::size_t, I>{}, std::get<I>(desc.fields)) && ...);
    }
    (std::make_index_sequence<N>{});
  }

  template <class F>
  static void apply_default(const F& f, R& out) {
    if (f.make_default) {
      out.*F::member = f.make_default();
    }
  }

  // After the members: defaults for the keys that did not come, or the first
  // required one missing.
  template <class Fail>
  static bool finish_missing(std::uint64_t seen, R& out, Fail&& fail) {
    return each_field([&](auto index, const auto& f) {
      using F = std::remove_cvref_t<decltype(f)>;
      if (seen & (std::uint64_t{1} << index)) return true;
      if (f.has_default) {
        apply_default(f, out);
        return true;
      }
      if constexpr (detail::is_optional_v<typename F::Type>) {
        return true;
      } else {
        return fail(message::missing_field(f.key));
      }
    });
  }

  // One field's value; a null takes the default when the field says so.
  template <class F>
  static bool read_field(TextReader& r, const F& f, R& out) {
    if (f.null_reads_default && r.peek() == 'n') {
      r.bump();
      if (!r.parse_ident("ull")) return false;
      apply_default(f, out);
      return true;
    }
    return Codec<typename F::Type>::read(r, out.*F::member);
  }
  template <class F>
  static bool read_field(ValueReader& r, const Value& v, const F& f, R& out) {
    if (f.null_reads_default && v.is_null()) {
      apply_default(f, out);
      return true;
    }
    return Codec<typename F::Type>::read(r, v, out.*F::member);
  }

  // ---------------------------------------------------------------- text

  static bool read(TextReader& r, R& out) { return read_named(r, out, own_name()); }

  static bool read_named(TextReader& r, R& out, const StructName& name) {
    const int c = r.peek();
    if (c == '{') {
      if (!r.enter()) return false;
      r.bump();
      if (!read_members(r, out)) return false;
      r.leave();
      return true;
    }
    if (c == '[') {
      if (!r.enter()) return false;
      r.bump();
      if (!read_elements(r, out, name)) return false;
      r.leave();
      return true;
    }
    return r.peek_invalid_type(name.expecting());
  }

  // After '{', through '}'.
  static bool read_members(TextReader& r, R& out) {
    std::uint64_t seen = 0;
    std::size_t hint = 0;
    bool first = true;
    for (;;) {
      bool has = false;
      std::string_view key;
      if (!r.map_next_key(first, has, key)) return false;
      if (!has) break;
      const int index = find(key, hint);
      if (index < 0) {
        if (!r.map_colon() || !r.skip_value()) return false;
        continue;
      }
      const std::uint64_t bit = std::uint64_t{1} << index;
      if (seen & bit) {
        return r.fail_here(message::duplicate_field(keys[static_cast<std::size_t>(index)]));
      }
      seen |= bit;
      hint = static_cast<std::size_t>(index) + 1;
      if (!r.map_colon()) return false;
      const bool ok = with_field(static_cast<std::size_t>(index), [&](const auto& f) { return read_field(r, f, out); });
      if (!ok) return false;
    }
    r.bump();  // '}'
    return finish_missing(seen, out, [&](std::string m) { return r.fail_here(std::move(m)); });
  }

  // After '[', through ']'.
  static bool read_elements(TextReader& r, R& out, const StructName& name) {
    bool first = true;
    bool ended = false;
    const bool ok = each_field([&](auto index, const auto& f) {
      if (!ended) {
        bool has = false;
        if (!r.seq_next(first, has)) return false;
        ended = !has;
      }
      if (ended) {
        if (f.has_default) {
          apply_default(f, out);
          return true;
        }
        r.bump();  // ']'
        return r.fail_here(message::invalid_length(index, name.expecting_elements(N)));
      }
      return read_field(r, f, out);
    });
    if (!ok) return false;
    if (ended) {
      r.bump();  // ']'
      return true;
    }
    return r.end_seq();
  }

  // ---------------------------------------------------------------- parsed values

  static bool read(ValueReader& r, const Value& v, R& out) { return read_named(r, v, out, own_name()); }

  static bool read_named(ValueReader& r, const Value& v, R& out, const StructName& name) {
    if (const auto* members = v.as_object()) {
      if (!r.enter()) return false;
      if (!read_members(r, *members, out)) return false;
      r.leave();
      return true;
    }
    if (const auto* items = v.as_array()) {
      if (!r.enter()) return false;
      if (!read_elements(r, *items, 0, out, name)) return false;
      r.leave();
      return true;
    }
    return r.invalid_type(v, name.expecting());
  }

  // `skip`: a key that is not the record's (an internal tag), passed over in place.
  static bool read_members(ValueReader& r, const Object& members, R& out, const std::string_view* skip = nullptr) {
    std::uint64_t seen = 0;
    std::size_t hint = 0;
    for (const auto& member : members) {
      if (skip && member.first == *skip) continue;
      const Value& item = member.second;
      const int index = find(member.first, hint);
      if (index < 0) continue;
      const std::uint64_t bit = std::uint64_t{1} << index;
      if (seen & bit) {
        return r.fail(message::duplicate_field(keys[static_cast<std::size_t>(index)]));
      }
      seen |= bit;
      hint = static_cast<std::size_t>(index) + 1;
      const bool ok =
          with_field(static_cast<std::size_t>(index), [&](const auto& f) { return read_field(r, item, f, out); });
      if (!ok) return false;
    }
    return finish_missing(seen, out, [&](std::string m) { return r.fail(std::move(m)); });
  }

  // The elements from `start` on are the fields in order.
  static bool read_elements(ValueReader& r, const Array& items, std::size_t start, R& out, const StructName& name) {
    const std::size_t length = items.size() - start;
    const bool ok = each_field([&](auto index, const auto& f) {
      if (index < length) {
        return read_field(r, items[start + index], f, out);
      }
      if (f.has_default) {
        apply_default(f, out);
        return true;
      }
      return r.fail(message::invalid_length(index, name.expecting_elements(N)));
    });
    if (!ok) return false;
    if (length > N) {
      return r.surplus(length, N);
    }
    return true;
  }

  // ---------------------------------------------------------------- writing

  static void write_members(Writer& w, Writer::ObjectScope& scope, const R& v) {
    each_field([&](auto, const auto& f) {
      using F = std::remove_cvref_t<decltype(f)>;
      using T = typename F::Type;
      const T& m = v.*F::member;
      if (!f.written) return true;
      if constexpr (detail::is_optional_v<T>) {
        if (!m && (f.write_rule != WriteRule::Always || detail::is_optional_v<typename T::value_type>)) {
          return true;
        }
      }
      if (f.write_rule == WriteRule::OmitWhenEmpty) {
        if constexpr (requires { m.empty(); }) {
          if (m.empty()) return true;
        } else if constexpr (requires { m->empty(); }) {
          if (m->empty()) return true;
        }
      }
      if constexpr (std::is_same_v<T, bool>) {
        if (f.write_rule == WriteRule::OmitWhenFalse && !m) return true;
      }
      w.key(scope, f.key);
      Codec<T>::write(w, m);
      return true;
    });
  }

  static void write(Writer& w, const R& v) {
    auto scope = w.begin_object();
    write_members(w, scope, v);
    w.end_object(scope);
  }

  static void debug_named(std::string& out, const R& v, std::string_view name) {
    out += name;
    if constexpr (N == 0) {
      return;
    }
    out += " { ";
    each_field([&](auto index, const auto& f) {
      using F = std::remove_cvref_t<decltype(f)>;
      if (index != 0) out += ", ";
      if (f.diagnostic_name.empty()) {
        out += snake_case(f.key);
      } else {
        out += f.diagnostic_name;
      }
      out += ": ";
      Codec<typename F::Type>::debug(out, v.*F::member);
      return true;
    });
    out += " }";
  }
  static void debug(std::string& out, const R& v) { debug_named(out, v, desc.name); }
};

template <Record R>
struct Codec<R> : RecordCodec<R> {};

}  // namespace zun::json
