#pragma once
// zun::json — the strict JSON reader and writer of the data model.
//
// A record is a plain struct plus one table of its fields in declaration order; that
// one table serves every input (JSON text, JSON bytes, a parsed Value tree, a
// BufferedValue), the compact and pretty writers, and the diagnostic form.
//
//   struct User {
//     model::Snowflake id;
//     std::string username;
//     std::optional<std::string> display_name;   // optional: missing or null -> absent
//     bool bot = false;                           // defaulted: missing -> false
//
//     static constexpr auto json_record() {
//       using namespace zun::json;
//       return record("User",                              // "struct User", "User { .. }"
//                     field<&User::id>("id"),
//                     field<&User::username>("username"),
//                     field<&User::display_name>("displayName"),
//                     field<&User::bot>("bot").defaulted());
//     }
//   };
//
//   Field options (chained):
//     .defaulted()          missing key or missing trailing array position keeps the
//                           member's initial value; .defaulted([] { return X; }) sets X.
//                           On a std::optional member: "optional and defaulted".
//     .omit_when_absent()   optional written with no key when absent (else null)
//     .omit_when_empty()    list/map/text left out when empty
//     .omit_when_false()    boolean left out when false
//     .named("in_memory")   diagnostic field name when the key's snake case is not it
//     .never_written()      read as usual, left out of both writers (secrets kept in
//                           memory); the diagnostic form still shows it
//     .null_as_default()    null reads as the default (as a missing key) where the
//                           type alone refuses null; writing unchanged
//   A key with three states (absent / null / value): std::optional<std::optional<T>>
//   (absent: key left out; null: written as null).
//
// Enumerations: an enum plus a table found by argument-dependent lookup.
//
//   enum class PlanId { Free, Standard, Pro, Community, Internal };
//   constexpr auto json_enum(PlanId) {
//     return zun::json::enumeration<PlanId>("PlanId", {{PlanId::Free, "free"}, ...});
//   }   // .catch_all(Platform::Unknown): unknown strings read as that variant
//
// Tagged variants: a std::variant member named by a tag.
//
//   struct OverwriteTarget {
//     std::variant<model::Snowflake, model::Snowflake> value;   // Role, Member
//     static constexpr auto json_tagged() {
//       return zun::json::adjacently_tagged<&OverwriteTarget::value>(
//           "OverwriteTarget", "type", "id", {{"role"}, {"member"}})
//           .tag_as_enumeration();   // object form: tag also as {"member": null}
//     }
//   };
//   internally_tagged<&GateSetting::value>("GateSetting", "mode", {{"auto"}, {"manual"}, ...})
//   takes std::monostate (no data) or record alternatives; see tagged.h.
//
// Reading and writing:
//
//   json::Result<User> u = json::from_text<User>(body);        // whole document
//   json::from_bytes<User>(bytes);      // same rules; strings checked for UTF-8
//   json::from_value<User>(tree);       // a parsed Value (page arguments): no positions
//   json::from_buffered<User>(buffered);// a BufferedValue (tagged payloads)
//   json::from_parsed<User>(tree);      // the parsed value of the content-based decoders
//   json::parse(text) -> Result<Value>  // the tree: keys unique, ascending
//   json::parse_ordered(text)           // the tree in document order, repeats kept
//   json::canonicalize(tree)            // document order -> keys unique, ascending
//   json::to_string(u)                  // Result<std::string>, compact;
//                                       // json::to_pretty_string(u) for files
//   json::debug_string(u)               // User { id: Snowflake(1), username: "ann", .. }
//
// Every failure is an Error value (message + position for text input); a failed read
// hands back no partial value. Unknown keys are skipped at any depth (without spending
// the 128-level depth budget); repeated known keys fail. A type with its own JSON form
// specialises json::Codec (codec.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/codec.h"
#include "base/json/enumeration.h"
#include "base/json/error.h"
#include "base/json/reader.h"
#include "base/json/record.h"
#include "base/json/tagged.h"
#include "base/json/value.h"
#include "base/json/writer.h"

namespace zun::json {

template <class T>
using Result = zun::Result<T, Error>;

// One complete document: the value, then only white space.
template <class T>
Result<T> from_text(std::string_view text) {
  TextReader r(text);
  T value{};
  if (!Codec<T>::read(r, value) || !r.finish()) {
    return std::unexpected(r.take_error());
  }
  return value;
}

// Bytes of unknown origin: the same reader, which checks every string it keeps for
// UTF-8 ("invalid unicode code point").
template <class T>
Result<T> from_bytes(std::span<const std::byte> bytes) {
  return from_text<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
template <class T>
Result<T> from_bytes(std::string_view bytes) {
  return from_text<T>(bytes);
}

// A parsed tree (page arguments, parsed frames): messages carry no position.
template <class T>
Result<T> from_value(const Value& value) {
  ValueReader r(ValueMode::Tree);
  T out{};
  if (!Codec<T>::read(r, value, out)) {
    return std::unexpected(r.take_error());
  }
  return out;
}

template <class T>
Result<T> from_buffered(const BufferedValue& value) {
  ValueReader r(ValueMode::Buffered);
  T out{};
  if (!Codec<T>::read(r, value.value(), out)) {
    return std::unexpected(r.take_error());
  }
  return out;
}

// The parsed value of the content-based decoders (gateway events and their payloads,
// frame payloads, statistics). Given a tree from parse_ordered, a repeated known key
// fails as from text; given a canonical tree (the event road) the last repeat has won
// already and fields are met in key order. Messages carry no position and differ from
// the text reader's only where the tree holds more than the text reader looks at:
// surplus array elements ("invalid length 3, expected 2 elements in sequence"), the
// forms of an enumeration ("map with a single key", "string or map", an empty map as
// unit) and a tag taken by the enumeration rules. Nesting is capped like text (128).
template <class T>
Result<T> from_parsed(const Value& value) {
  ValueReader r(ValueMode::Parsed);
  T out{};
  if (!Codec<T>::read(r, value, out)) {
    return std::unexpected(r.take_error());
  }
  return out;
}

// The tree of a whole document: object keys unique (the last wins) and ascending.
Result<Value> parse(std::string_view text);

// The tree of a whole document in document order, repeated keys kept: what a
// content-based decoder is given. Same syntax errors and depth limit as parse.
Result<Value> parse_ordered(std::string_view text);

// The readers of single parts of a parsed value, by the rules of from_parsed.
namespace parsed_value {
inline Result<bool> read_bool(const Value& v) { return from_parsed<bool>(v); }
inline Result<std::uint32_t> read_u32(const Value& v) { return from_parsed<std::uint32_t>(v); }
inline Result<std::int32_t> read_i32(const Value& v) { return from_parsed<std::int32_t>(v); }
inline Result<std::uint64_t> read_u64(const Value& v) { return from_parsed<std::uint64_t>(v); }
inline Result<std::string> read_string(const Value& v) { return from_parsed<std::string>(v); }
// An identifier or permission set: a string of decimal digits, never a JSON number.
Result<std::uint64_t> read_decimal_u64(const Value& v);
template <class T>
Result<std::optional<T>> read_option(const Value& v) {
  return from_parsed<std::optional<T>>(v);
}
template <class T>
Result<std::vector<T>> read_list(const Value& v) {
  return from_parsed<std::vector<T>>(v);
}
// A record, enumeration or tagged variant.
template <class T>
Result<T> read_parsed(const Value& v) {
  return from_parsed<T>(v);
}
}  // namespace parsed_value

// Appends the JSON text of v. Fails for a string (or key) that is not valid UTF-8, an
// enumerator missing from its table and a variant that has no written form; then
// nothing is appended.
template <Encodable T>
Result<void> write(std::string& out, const T& v, Layout layout = Layout::Compact) {
  const std::size_t before = out.size();
  Writer w(out, layout);
  Codec<T>::write(w, v);
  if (w.failed()) {
    out.resize(before);
    return std::unexpected(w.take_error());
  }
  return {};
}

// The compact text of v (the settings files: to_pretty_string); fails as write() does.
template <Encodable T>
Result<std::string> to_string(const T& v) {
  std::string out;
  if (auto written = write(out, v, Layout::Compact); !written) return std::unexpected(std::move(written.error()));
  return out;
}

template <Encodable T>
Result<std::string> to_pretty_string(const T& v) {
  std::string out;
  out.reserve(128);
  if (auto written = write(out, v, Layout::Pretty); !written) return std::unexpected(std::move(written.error()));
  return out;
}

template <class T>
Result<std::string> try_to_string(const T& v, Layout layout = Layout::Compact) {
  return layout == Layout::Compact ? to_string(v) : to_pretty_string(v);
}

// A record turned into a generic value (what the page gets as "a generic object").
template <class T>
Result<Value> to_value(const T& v) {
  auto text = to_string(v);
  if (!text) return std::unexpected(std::move(text.error()));
  return parse(*text);
}

template <class T>
std::string debug_string(const T& v) {
  std::string out;
  Codec<T>::debug(out, v);
  return out;
}

}  // namespace zun::json
