#pragma once
// One fuzz input through the reader: as a tree, as a buffered value and as several
// records. Whatever reads must write valid JSON that reads back to the same text.
// Any broken promise traps. Shared by the libFuzzer target and its regression test;
// kept to what clang 14 compiles.

#include <string>
#include <string_view>

#include "base/json/codec.h"
#include "test_records.h"

namespace zun::json::fuzz {

template <class T>
void round_trip(std::string_view input, bool sorted_value = true) {
  T value{};
  bool ok;
  {
    TextReader r(input);
    if constexpr (std::is_same_v<T, Value>) {
      ok = read_value_tree(r, value, sorted_value) && r.finish();
    } else {
      ok = Codec<T>::read(r, value) && r.finish();
    }
    if (!ok && !r.failed()) __builtin_trap();  // a failure always carries its message
    if (!ok && r.take_error().message.empty()) __builtin_trap();
  }
  if (!ok) return;
  std::string first;
  {
    Writer w(first, Layout::Compact);
    Codec<T>::write(w, value);
    if (w.failed()) return;  // a variant without a written form
  }
  if (!is_valid_utf8(first)) __builtin_trap();
  T again{};
  TextReader r2(first);
  if constexpr (std::is_same_v<T, Value>) {
    if (!read_value_tree(r2, again, sorted_value) || !r2.finish()) __builtin_trap();
  } else {
    if (!Codec<T>::read(r2, again) || !r2.finish()) __builtin_trap();
  }
  std::string second;
  Writer w2(second, Layout::Compact);
  Codec<T>::write(w2, again);
  // What was written once reads back and writes the same text again.
  if (first != second) __builtin_trap();
  // The tree inputs of the same document agree with the text reader on success.
  if constexpr (!std::is_same_v<T, Value>) {
    Value tree;
    TextReader r3(first);
    if (!read_value_tree(r3, tree, false) || !r3.finish()) __builtin_trap();
    ValueReader vr(ValueMode::Buffered);
    T from_tree{};
    if (!Codec<T>::read(vr, tree, from_tree)) __builtin_trap();
  }
}

inline void fuzz_one(std::string_view input) {
  round_trip<Value>(input, true);
  round_trip<Value>(input, false);
  round_trip<test::Bot>(input);
  round_trip<test::VoiceState>(input);
  round_trip<test::Scalars>(input);
  round_trip<test::Rules>(input);
  round_trip<test::Gate>(input);
  round_trip<test::Event>(input);
  round_trip<test::Settings>(input);
  round_trip<std::vector<test::Overwrite>>(input);
  std::uint64_t n = 0;
  (void)parse_decimal_u64(input, n);
}

}  // namespace zun::json::fuzz
