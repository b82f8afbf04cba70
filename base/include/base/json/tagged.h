/*
 * Reads and writes a std::variant member of a record as a tagged JSON value, either adjacently
 * tagged (tag key plus content key, or a two-element array) or internally tagged (tag among the
 * alternative's own members, or the first array element). A record opts in by returning a
 * TaggedDescriptor from json_tagged(); the descriptor is built by adjacently_tagged or
 * internally_tagged and then refined by catch_all and tag_as_enumeration. TaggedCodec reads either
 * raw text through a TextReader or a parsed Value through a ValueReader. Both resolve the tag to a
 * variant index and then dispatch through with_alternative to the per-alternative content readers.
 * Writing always produces the object form.
 */
#pragma once
// Tagged variants: a std::variant member whose alternative is named by a tag key.
//   adjacently tagged: {"type": "role", "id": "5"}   (tag key, content key)
//   internally tagged: {"mode": "manual", "thresholdDb": -40}   (tag among the
//                      alternative's own fields)
// Alternatives are named in variant-index order. An alternative of type std::monostate
// carries nothing. A catch-all alternative (empty JSON name, .catch_all(index)) takes
// every other tag; its type holds the tag as `std::string name` and has no written
// form. When content arrives before its tag it is buffered and read once the tag is
// known, so the content is then read with the buffered value's rules.
// .tag_as_enumeration() (adjacent only): in the object form the tag is read by the
// enumeration rules, so {"type": {"member": null}, "id": "7"} is also taken; the array
// form still wants a string.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/json/codec.h"
#include "base/json/enumeration.h"
#include "base/json/record.h"

namespace zun::json {

// One alternative's name: the tag string matched on input and written on output, and an optional
// name used in messages and debug output.
struct TagName {
  std::string_view json;
  std::string_view diagnostic{};  // empty: the JSON string in upper camel case
};

enum class Tagging : std::uint8_t { Adjacent, Internal };

// Ptr is a pointer to the record's variant member; MemberTraits derives the owning record and the
// variant type from it, and N is the number of alternatives.
template <auto Ptr, std::size_t N>
struct TaggedDescriptor {
  using Owner = typename detail::MemberTraits<decltype(Ptr)>::Record;
  using Variant = typename detail::MemberTraits<decltype(Ptr)>::Type;
  static constexpr auto member = Ptr;
  // Each alternative needs exactly one TagName, so a descriptor whose name list length differs
  // from the variant's size does not compile.
  static_assert(std::variant_size_v<Variant> == N, "one name per alternative");

  Tagging tagging;
  std::string_view name;
  std::string_view tag;
  std::string_view content;  // adjacent only
  std::array<TagName, N> alternatives;
  // A negative value means there is no catch-all; is_catch_all compares each alternative index
  // against this.
  int catch_all_index = -1;
  bool tag_enumeration = false;  // object form: tag also as {"name": null}

  // Returns a modified copy so that it can be chained inside a constexpr json_tagged(), for
  // example adjacently_tagged<...>(...).catch_all(2).
  constexpr TaggedDescriptor catch_all(std::size_t index) const {
    TaggedDescriptor d = *this;
    d.catch_all_index = static_cast<int>(index);
    return d;
  }
  // Object form only: the tag by the enumeration rules (string or single-key object).
  constexpr TaggedDescriptor tag_as_enumeration() const {
    TaggedDescriptor d = *this;
    d.tag_enumeration = true;
    return d;
  }
};

template <auto Ptr, std::size_t N>
constexpr TaggedDescriptor<Ptr, N> adjacently_tagged(std::string_view name, std::string_view tag,
                                                     std::string_view content, const TagName (&alts)[N]) {
  // The braces value-initialize the alternatives array; the names are then copied one by one,
  // because a reference to a C array cannot initialize a std::array directly.
  TaggedDescriptor<Ptr, N> d{Tagging::Adjacent, name, tag, content, {}};
  for (std::size_t i = 0; i < N; ++i) d.alternatives[i] = alts[i];
  return d;
}

template <auto Ptr, std::size_t N>
constexpr TaggedDescriptor<Ptr, N> internally_tagged(std::string_view name, std::string_view tag,
                                                     const TagName (&alts)[N]) {
  // The content key is left empty, because the internal form never reads or writes it.
  TaggedDescriptor<Ptr, N> d{Tagging::Internal, name, tag, {}, {}};
  for (std::size_t i = 0; i < N; ++i) d.alternatives[i] = alts[i];
  return d;
}

// A type is tagged when it has `static constexpr auto json_tagged()`.
template <class T>
concept Tagged = requires {
  T::json_tagged();
};

namespace detail {
std::vector<std::string_view> listed_names(std::span<const std::string_view> names);
// as_enumeration: the tag may also be the enumeration's single-key object form.
bool read_tag_text(TextReader& r, std::span<const std::string_view> names, int catch_all, int& index,
                   std::string& unknown, bool as_enumeration = false);
bool read_tag_value(ValueReader& r, const Value& v, std::span<const std::string_view> names, int catch_all, int& index,
                    std::string& unknown, bool as_enumeration = false);
}  // namespace detail

template <Tagged T>
struct TaggedCodec {
  // Evaluated at compile time, so every `if constexpr` on desc below is resolved per record type.
  static constexpr auto desc = T::json_tagged();
  using D = std::remove_cvref_t<decltype(desc)>;
  using V = typename D::Variant;
  static constexpr std::size_t N = std::variant_size_v<V>;
  // The JSON names in variant-index order, passed as a span to the tag readers; the index they
  // return addresses both this array and the variant.
  static constexpr std::array<std::string_view, N> names = [] {
    std::array<std::string_view, N> n{};
    for (std::size_t i = 0; i < N; ++i) n[i] = desc.alternatives[i].json;
    return n;
  }();

  template <std::size_t I>
  using Alt = std::variant_alternative_t<I, V>;
  template <std::size_t I>
  static constexpr bool is_catch_all = static_cast<int>(I) == desc.catch_all_index;
  template <std::size_t I>
  static constexpr bool is_unit = std::is_same_v<Alt<I>, std::monostate>;

  // True when a catch-all exists (writing it always fails) or when any alternative that carries
  // data has a write that may fail; unit alternatives write only their tag.
  static constexpr bool write_may_fail = [] {
    return desc.catch_all_index >= 0 || [&]<std::size_t... I>(std::index_sequence<I...>) {
      return ((!is_unit<I> && json::write_may_fail<Alt<I>>()) || ...);
    }
    (std::make_index_sequence<N>{});
  }();

  // The expected-type text for errors; for example, an adjacent descriptor named "Mode" gives
  // "adjacently tagged enum Mode".
  static std::string expecting() {
    return fmt::format("{} enum {}", desc.tagging == Tagging::Adjacent ? "adjacently tagged" : "internally tagged",
                       desc.name);
  }
  static std::string diagnostic(std::size_t index) {
    const auto& alt = desc.alternatives[index];
    // Takes the explicit diagnostic name when one is given; otherwise the JSON name in upper camel
    // case, which gives "Manual" for "manual".
    return alt.diagnostic.empty() ? upper_camel_case(alt.json) : std::string(alt.diagnostic);
  }

  template <class Fn>
  static bool with_alternative(std::size_t index, Fn&& fn) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      bool ok = false;
      (void)((index == I && (ok = fn(std::integral_constant<std::size_t, I>{}), true)) || ...);
      return ok;
    }
    (std::make_index_sequence<N>{});
  }

  // Content read apart from its tag follows the buffered rules, except in a parsed
  // value, which is read by its own rules throughout.
  static ValueMode content_mode(ValueMode mode) {
    // Used when content was read apart from its tag (buffered text, or sibling members of a parsed
    // object).
    return mode == ValueMode::Parsed ? ValueMode::Parsed : ValueMode::Buffered;
  }

  static V& variant_of(T& t) { return t.*D::member; }
  static const V& variant_of(const T& t) { return t.*D::member; }

  // ---------------------------------------------------------------- alternative content

  template <std::size_t I>
  static bool content_text(TextReader& r, V& v, std::string& unknown) {
    // The catch-all takes over the unrecognised tag text as its name; whatever content is present
    // is skipped unread.
    if constexpr (is_catch_all<I>) {
      v.template emplace<I>(Alt<I>{std::move(unknown)});
      return r.skip_value();
    } else if constexpr (is_unit<I>) {
      v.template emplace<I>();
      // In text, a unit alternative's content must be the literal null; any other first character
      // is reported as an invalid type.
      if (r.peek() == 'n') {
        r.bump();
        return r.parse_ident("ull");
      }
      return r.peek_invalid_type("unit");
    } else {
      return Codec<Alt<I>>::read(r, v.template emplace<I>());
    }
  }

  template <std::size_t I>
  static bool content_value(ValueReader& r, const Value& c, V& v, std::string& unknown) {
    if constexpr (is_catch_all<I>) {
      v.template emplace<I>(Alt<I>{std::move(unknown)});
      return true;
    } else if constexpr (is_unit<I>) {
      v.template emplace<I>();
      return detail::read_unit_content(r, &c);
    } else {
      return Codec<Alt<I>>::read(r, c, v.template emplace<I>());
    }
  }

  // Called only when the object had no content key. Unit and catch-all alternatives need none,
  // while an alternative that carries data reports the content key as a missing field.
  template <std::size_t I>
  static bool content_missing(V& v, std::string& unknown, std::string& error) {
    if constexpr (is_catch_all<I>) {
      v.template emplace<I>(Alt<I>{std::move(unknown)});
      return true;
    } else if constexpr (is_unit<I>) {
      v.template emplace<I>();
      return true;
    } else {
      error = message::missing_field(desc.content);
      return false;
    }
  }

  // Internally tagged: the alternative from the members or elements kept beside the tag.
  // The members beside the tag (`skip` names the tag's key, passed over in place).
  template <std::size_t I>
  static bool internal_members(ValueReader& r, const Object& members, const std::string_view* skip, V& v,
                               std::string& unknown) {
    if constexpr (is_catch_all<I>) {
      v.template emplace<I>(Alt<I>{std::move(unknown)});
      return true;
    } else if constexpr (is_unit<I>) {
      v.template emplace<I>();
      return true;
    } else {
      // read_members passes over the member whose key is *skip; a null skip means the tag was
      // already left out of members.
      return RecordCodec<Alt<I>>::read_members(r, members, v.template emplace<I>(), skip);
    }
  }
  // The elements from `start` on (after the tag).
  template <std::size_t I>
  static bool internal_elements(ValueReader& r, const Array& items, std::size_t start, V& v, std::string& unknown) {
    if constexpr (is_catch_all<I>) {
      v.template emplace<I>(Alt<I>{std::move(unknown)});
      return true;
    } else if constexpr (is_unit<I>) {
      v.template emplace<I>();
      // A unit alternative takes no elements after the tag, so ["auto", 1] with start 1 leaves
      // rest 1 and fails as an invalid length.
      const std::size_t rest = items.size() - start;
      if (rest != 0) return r.fail(message::invalid_length(rest, message::elements_in_sequence(0)));
      return true;
    } else {
      // The alternative's diagnostic name goes into StructName so that element errors name both
      // the enum and the variant.
      const std::string variant = diagnostic(I);
      return RecordCodec<Alt<I>>::read_elements(r, items, start, v.template emplace<I>(),
                                                StructName{desc.name, variant});
    }
  }

  // ---------------------------------------------------------------- text

  static bool read(TextReader& r, T& out) {
    if constexpr (desc.tagging == Tagging::Adjacent) {
      return read_adjacent(r, variant_of(out));
    } else {
      return read_internal(r, variant_of(out));
    }
  }

  // Text form, adjacent: content may arrive before or after its tag, and keys other than the tag
  // and content keys are skipped.
  static bool read_adjacent(TextReader& r, V& v) {
    const int c = r.peek();
    int tag = -1;
    std::string unknown;
    if (c == '{') {
      if (!r.enter()) return false;
      r.bump();
      bool have_content = false;
      bool pending = false;
      Value buffered;
      bool first = true;
      for (;;) {
        bool has = false;
        std::string_view key;
        if (!r.map_next_key(first, has, key)) return false;
        if (!has) break;
        if (key == desc.tag) {
          // A second tag key is rejected even when it repeats the same value.
          if (tag >= 0) return r.fail_here(message::duplicate_field(desc.tag));
          if (!r.map_colon() ||
              !detail::read_tag_text(r, names, desc.catch_all_index, tag, unknown, desc.tag_enumeration)) {
            return false;
          }
          // Content that was buffered before the tag is now read from the tree by the buffered
          // rules; its error is handed to the text reader so it surfaces as a text failure.
          if (pending) {
            pending = false;
            ValueReader vr(ValueMode::Buffered);
            const bool ok = with_alternative(static_cast<std::size_t>(tag), [&](auto i) {
              return content_value<decltype(i)::value>(vr, buffered, v, unknown);
            });
            if (!ok) return r.fail_with_value_error(vr.take_error());
          }
        } else if (key == desc.content) {
          if (have_content) return r.fail_here(message::duplicate_field(desc.content));
          have_content = true;
          if (!r.map_colon()) return false;
          // The tag is already known, so the content is read straight from the text with no
          // buffering.
          if (tag >= 0) {
            const bool ok = with_alternative(static_cast<std::size_t>(tag),
                                             [&](auto i) { return content_text<decltype(i)::value>(r, v, unknown); });
            if (!ok) return false;
          } else {
            // The content is buffered as a tree in read order, with its keys unsorted, until the
            // tag arrives.
            if (!read_value_tree(r, buffered, /*sorted=*/false)) return false;
            pending = true;
          }
        } else {
          // Any other key is passed over along with its value.
          if (!r.map_colon() || !r.skip_value()) return false;
        }
      }
      r.bump();  // '}'
      // The tag check comes after the closing brace is consumed, so an object without a tag fails
      // only at its end.
      if (tag < 0) return r.fail_here(message::missing_field(desc.tag));
      if (!have_content) {
        std::string error;
        const bool ok = with_alternative(static_cast<std::size_t>(tag), [&](auto i) {
          return content_missing<decltype(i)::value>(v, unknown, error);
        });
        if (!ok) return r.fail_here(std::move(error));
      }
      r.leave();
      return true;
    }
    // Array form: exactly [tag, content]. The tag is read as a plain string here even when
    // tag_as_enumeration is set.
    if (c == '[') {
      if (!r.enter()) return false;
      r.bump();
      bool first = true;
      bool has = false;
      if (!r.seq_next(first, has)) return false;
      // An empty array [] reports length 0 and [tag] reports length 1, both against the
      // expecting() text.
      if (!has) {
        r.bump();
        return r.fail_here(message::invalid_length(0, expecting()));
      }
      if (!detail::read_tag_text(r, names, desc.catch_all_index, tag, unknown)) return false;
      if (!r.seq_next(first, has)) return false;
      if (!has) {
        r.bump();
        return r.fail_here(message::invalid_length(1, expecting()));
      }
      const bool ok = with_alternative(static_cast<std::size_t>(tag),
                                       [&](auto i) { return content_text<decltype(i)::value>(r, v, unknown); });
      // end_seq fails on a third element, so [tag, content, extra] is rejected.
      if (!ok || !r.end_seq()) return false;
      r.leave();
      return true;
    }
    return r.peek_invalid_type(expecting());
  }

  // Text form, internal: every non-tag member is buffered in read order, and the alternative is
  // then read as a record from those members once the whole object has been consumed.
  static bool read_internal(TextReader& r, V& v) {
    const int c = r.peek();
    int tag = -1;
    std::string unknown;
    if (c == '{') {
      if (!r.enter()) return false;
      r.bump();
      Object rest;
      bool first = true;
      for (;;) {
        bool has = false;
        std::string_view key;
        if (!r.map_next_key(first, has, key)) return false;
        if (!has) break;
        if (key == desc.tag) {
          if (tag >= 0) return r.fail_here(message::duplicate_field(desc.tag));
          if (!r.map_colon() || !detail::read_tag_text(r, names, desc.catch_all_index, tag, unknown)) return false;
        } else {
          // The tag itself never enters rest, which is why internal_members is called with a null
          // skip below.
          rest.emplace_back(std::string(key), Value());
          if (!r.map_colon() || !read_value_tree(r, rest.back().second, /*sorted=*/false)) return false;
        }
      }
      r.bump();  // '}'
      if (tag < 0) return r.fail_here(message::missing_field(desc.tag));
      ValueReader vr(ValueMode::Buffered);
      const bool ok = with_alternative(static_cast<std::size_t>(tag), [&](auto i) {
        return internal_members<decltype(i)::value>(vr, rest, nullptr, v, unknown);
      });
      if (!ok) return r.fail_with_value_error(vr.take_error());
      r.leave();
      return true;
    }
    // Array form: the first element is the tag and the remaining elements are the record's fields
    // in order.
    if (c == '[') {
      if (!r.enter()) return false;
      r.bump();
      bool first = true;
      bool has = false;
      if (!r.seq_next(first, has)) return false;
      if (!has) {
        r.bump();
        // An empty array has no tag, so it is reported as a missing tag field rather than as a
        // length error.
        return r.fail_here(message::missing_field(desc.tag));
      }
      if (!detail::read_tag_text(r, names, desc.catch_all_index, tag, unknown)) return false;
      Array rest;
      for (;;) {
        if (!r.seq_next(first, has)) return false;
        if (!has) break;
        if (!read_value_tree(r, rest.emplace_back(), /*sorted=*/false)) return false;
      }
      r.bump();  // ']'
      ValueReader vr(ValueMode::Buffered);
      const bool ok = with_alternative(static_cast<std::size_t>(tag), [&](auto i) {
        // rest already excludes the tag, so elements are taken from index 0.
        return internal_elements<decltype(i)::value>(vr, rest, 0, v, unknown);
      });
      if (!ok) return r.fail_with_value_error(vr.take_error());
      r.leave();
      return true;
    }
    return r.peek_invalid_type(expecting());
  }

  // ---------------------------------------------------------------- parsed values

  static bool read(ValueReader& r, const Value& value, T& out) {
    if constexpr (desc.tagging == Tagging::Adjacent) {
      return read_adjacent(r, value, variant_of(out));
    } else {
      return read_internal(r, value, variant_of(out));
    }
  }

  // Parsed value, adjacent: like the text form, but keys other than the tag and content keys are
  // ignored without any step, and early content is held as a pointer into value rather than
  // copied.
  static bool read_adjacent(ValueReader& r, const Value& value, V& v) {
    int tag = -1;
    std::string unknown;
    if (const auto* members = value.as_object()) {
      const Value* pending = nullptr;
      bool have_content = false;
      for (const auto& member : *members) {
        const std::string& key = member.first;
        const Value& item = member.second;
        if (key == desc.tag) {
          if (tag >= 0) return r.fail(message::duplicate_field(desc.tag));
          // Only the object form honours tag_as_enumeration; the array form below reads a plain
          // tag.
          if (!detail::read_tag_value(r, item, names, desc.catch_all_index, tag, unknown, desc.tag_enumeration)) {
            return false;
          }
          if (pending) {
            // Content met before its tag: read by the buffered rules (a parsed value
            // keeps its own).
            const ValueMode mode = r.mode();
            // The reader's mode is switched for the buffered content and restored before any
            // return.
            r.set_mode(content_mode(mode));
            const bool ok = with_alternative(static_cast<std::size_t>(tag), [&](auto i) {
              return content_value<decltype(i)::value>(r, *pending, v, unknown);
            });
            r.set_mode(mode);
            if (!ok) return false;
            pending = nullptr;
          }
        } else if (key == desc.content) {
          if (have_content) return r.fail(message::duplicate_field(desc.content));
          have_content = true;
          if (tag >= 0) {
            const bool ok = with_alternative(static_cast<std::size_t>(tag), [&](auto i) {
              return content_value<decltype(i)::value>(r, item, v, unknown);
            });
            if (!ok) return false;
          } else {
            pending = &item;
          }
        }
      }
      if (tag < 0) return r.fail(message::missing_field(desc.tag));
      if (!have_content) {
        std::string error;
        const bool ok = with_alternative(static_cast<std::size_t>(tag), [&](auto i) {
          return content_missing<decltype(i)::value>(v, unknown, error);
        });
        if (!ok) return r.fail(std::move(error));
      }
      return true;
    }
    if (const auto* items = value.as_array()) {
      // Length checks are made in order: empty gives 0, a lone tag gives 1 (after the tag is
      // validated), and more than two elements gives a surplus error only after the content has
      // been read.
      if (items->empty()) return r.fail(message::invalid_length(0, expecting()));
      if (!detail::read_tag_value(r, (*items)[0], names, desc.catch_all_index, tag, unknown)) return false;
      if (items->size() < 2) return r.fail(message::invalid_length(1, expecting()));
      const bool ok = with_alternative(static_cast<std::size_t>(tag), [&](auto i) {
        return content_value<decltype(i)::value>(r, (*items)[1], v, unknown);
      });
      if (!ok) return false;
      if (items->size() > 2) return r.surplus(items->size(), 2);
      return true;
    }
    return r.invalid_type(value, expecting());
  }

  // Parsed value, internal: the first pass only locates the tag and checks for duplicates; the
  // second pass reads the record from the same members in place.
  static bool read_internal(ValueReader& r, const Value& value, V& v) {
    int tag = -1;
    std::string unknown;
    const ValueMode mode = r.mode();
    if (const auto* members = value.as_object()) {
      // The siblings of the tag are read where they are: copying them would cost every
      // read a deep copy and could overflow the stack on a deep tree.
      for (const auto& [key, item] : *members) {
        if (key == desc.tag) {
          if (tag >= 0) return r.fail(message::duplicate_field(desc.tag));
          if (!detail::read_tag_value(r, item, names, desc.catch_all_index, tag, unknown)) return false;
        }
      }
      if (tag < 0) return r.fail(message::missing_field(desc.tag));
      // Static storage gives the skip pointer a fixed address that outlives the call.
      static constexpr std::string_view tag_key = desc.tag;
      r.set_mode(content_mode(mode));
      const bool ok = with_alternative(static_cast<std::size_t>(tag), [&](auto i) {
        return internal_members<decltype(i)::value>(r, *members, &tag_key, v, unknown);
      });
      r.set_mode(mode);
      return ok;
    }
    if (const auto* items = value.as_array()) {
      // An empty array has no tag, so it is reported as a missing tag field.
      if (items->empty()) return r.fail(message::missing_field(desc.tag));
      if (!detail::read_tag_value(r, (*items)[0], names, desc.catch_all_index, tag, unknown)) return false;
      r.set_mode(content_mode(mode));
      const bool ok = with_alternative(static_cast<std::size_t>(tag), [&](auto i) {
        // Start 1 skips the tag element.
        return internal_elements<decltype(i)::value>(r, *items, 1, v, unknown);
      });
      r.set_mode(mode);
      return ok;
    }
    return r.invalid_type(value, expecting());
  }

  // ---------------------------------------------------------------- writing

  static void write(Writer& w, const T& t) {
    // Always writes the object form. For an adjacent variant that is tag then content; for an
    // internal variant the alternative's members are written after the tag in the same object.
    const V& v = variant_of(t);
    auto scope = w.begin_object();
    with_alternative(v.index(), [&](auto i) {
      constexpr std::size_t I = decltype(i)::value;
      if constexpr (is_catch_all<I>) {
        // A catch-all has no written form, so the writer records a failure. The object is still
        // opened and closed, and the caller discards the output.
        w.fail(fmt::format("the enum variant {}::{} cannot be serialized", desc.name, diagnostic(I)));
      } else {
        w.key(scope, desc.tag);
        w.string(names[I]);
        if constexpr (!is_unit<I>) {
          if constexpr (desc.tagging == Tagging::Adjacent) {
            w.key(scope, desc.content);
            Codec<Alt<I>>::write(w, std::get<I>(v));
          } else {
            RecordCodec<Alt<I>>::write_members(w, scope, std::get<I>(v));
          }
        }
      }
      return true;
    });
    w.end_object(scope);
  }

  // Debug text: a unit prints its diagnostic name, and adjacent data prints Name(content). An
  // internal alternative prints as a record under the variant's name, and a catch-all prints its
  // name with the quoted tag in parentheses.
  static void debug(std::string& out, const T& t) {
    const V& v = variant_of(t);
    with_alternative(v.index(), [&](auto i) {
      constexpr std::size_t I = decltype(i)::value;
      const std::string name = diagnostic(I);
      if constexpr (is_catch_all<I>) {
        out += name;
        out += "(";
        append_quoted_text(out, std::get<I>(v).name);
        out += ")";
      } else if constexpr (is_unit<I>) {
        out += name;
      } else if constexpr (desc.tagging == Tagging::Internal) {
        RecordCodec<Alt<I>>::debug_named(out, std::get<I>(v), name);
      } else {
        out += name;
        out += "(";
        Codec<Alt<I>>::debug(out, std::get<I>(v));
        out += ")";
      }
      return true;
    });
  }
};

// Makes every Tagged record use TaggedCodec wherever Codec<T> is looked up.
template <Tagged T>
struct Codec<T> : TaggedCodec<T> {};

}  // namespace zun::json
