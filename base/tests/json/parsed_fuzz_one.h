#pragma once
// One fuzz input parsed to a tree, in document order and in the canonical form, then
// decoded as several records by the parsed-value rules. Promises: a failure carries its
// message; canonicalizing the document-order tree gives the canonical parse; whatever
// the text reader reads from the input, both trees read to an equal value. Any broken
// promise traps. Shared by the libFuzzer target and its regression test; kept to what
// clang 14 compiles (no base/json/json.h, which needs std::expected).

#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.h"
#include "test_records.h"

namespace zun::json::fuzz {

template <class T>
bool read_parsed(const Value& tree, T& out) {
  ValueReader r(ValueMode::Parsed);
  const bool ok = Codec<T>::read(r, tree, out);
  if (!ok && (!r.failed() || r.take_error().message.empty())) __builtin_trap();
  return ok;
}

// `canonical_equal`: false for a record with a map keyed by identifiers, where keys of
// different text ("2", "02") name one entry and key order decides which value stays.
template <class T>
void parsed_agrees(std::string_view input, const Value& ordered, const Value& canonical, bool canonical_equal = true) {
  T from_ordered{};
  const bool ordered_ok = read_parsed(ordered, from_ordered);
  T from_canonical{};
  const bool canonical_ok = read_parsed(canonical, from_canonical);
  TextReader r(input);
  T from_text{};
  if (!Codec<T>::read(r, from_text) || !r.finish()) return;
  if (!ordered_ok || !canonical_ok) __builtin_trap();
  if (!(from_ordered == from_text)) __builtin_trap();
  if (canonical_equal && !(from_canonical == from_text)) __builtin_trap();
}

inline void parsed_one(std::string_view input) {
  Value ordered;
  {
    TextReader r(input);
    if (!read_value_tree(r, ordered, /*sorted=*/false) || !r.finish()) return;
  }
  Value canonical;
  {
    TextReader r(input);
    if (!read_value_tree(r, canonical, /*sorted=*/true) || !r.finish()) __builtin_trap();
  }
  Value made = ordered;
  canonicalize(made);
  if (!(made == canonical)) __builtin_trap();

  parsed_agrees<Value>(input, ordered, canonical);
  parsed_agrees<test::Bot>(input, ordered, canonical);
  parsed_agrees<test::VoiceState>(input, ordered, canonical);
  parsed_agrees<test::Scalars>(input, ordered, canonical);
  parsed_agrees<test::Rules>(input, ordered, canonical);
  parsed_agrees<test::Gate>(input, ordered, canonical);
  parsed_agrees<test::Event>(input, ordered, canonical);
  parsed_agrees<test::Settings>(input, ordered, canonical, /*canonical_equal=*/false);
  parsed_agrees<test::ChannelPermissions>(input, ordered, canonical);
  parsed_agrees<test::ClientInfo>(input, ordered, canonical);
  parsed_agrees<test::Status>(input, ordered, canonical);
  parsed_agrees<std::vector<test::Overwrite>>(input, ordered, canonical);
  // Every member of an object read as a record, whatever the input's top level is.
  if (const auto* members = ordered.as_object()) {
    for (const auto& member : *members) {
      test::User user{};
      (void)read_parsed(member.second, user);
      test::Target target{};
      (void)read_parsed(member.second, target);
    }
  }
}

}  // namespace zun::json::fuzz
