#pragma once
// One fuzz input read as each top-level document (guild snapshot, list of messages,
// voice join answer). Whatever reads must write back text that reads to an equal
// record, the buffered-tree reader must read that text to the same record, and no
// secret of a voice join answer may reach its written or diagnostic form. (The input
// itself may hold what only the text reader skips: unchecked UTF-8 or deep nesting
// under unknown keys.) A broken promise traps.
// Shared by the libFuzzer targets and their regression test; kept to what clang 14
// compiles (no base/json/json.h, which needs std::expected).

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json/codec.h"
#include "model/guild_snapshot.h"
#include "model/message.h"
#include "model/voice_join.h"

namespace zun::model::fuzz {

template <class T>
bool read_text(std::string_view text, T& out) {
  json::TextReader r(text);
  const bool ok = json::Codec<T>::read(r, out) && r.finish();
  if (!ok && r.take_error().message.empty()) __builtin_trap();  // a failure carries its message
  return ok;
}

template <class T>
std::string write(const T& value) {
  std::string out;
  json::Writer w(out, json::Layout::Compact);
  json::Codec<T>::write(w, value);
  if (w.failed()) __builtin_trap();  // these records always have a written form
  return out;
}

template <class T>
void check_tree_agrees(std::string_view written, const T& from_text) {
  json::Value tree;
  json::TextReader r(written);
  if (!json::read_value_tree(r, tree, /*sorted=*/false) || !r.finish()) __builtin_trap();
  json::ValueReader vr(json::ValueMode::Buffered);
  T from_tree{};
  if (!json::Codec<T>::read(vr, tree, from_tree)) __builtin_trap();
  if (!(from_tree == from_text)) __builtin_trap();
}

// Snapshots and message lists: written, read back, written again: the same.
template <class T>
void round_trip(std::string_view input) {
  T value{};
  if (!read_text(input, value)) return;
  const std::string first = write(value);
  if (!json::is_valid_utf8(first)) __builtin_trap();
  check_tree_agrees(first, value);
  T again{};
  if (!read_text(first, again)) __builtin_trap();
  if (!(again == value)) __builtin_trap();
  if (write(again) != first) __builtin_trap();
}

inline void fuzz_snapshot(std::string_view input) { round_trip<GuildSnapshot>(input); }
inline void fuzz_messages(std::string_view input) { round_trip<std::vector<Message>>(input); }

inline void fuzz_voice_join(std::string_view input) {
  VoiceJoinResponse answer{};
  if (!read_text(input, answer)) return;
  const std::string written = write(answer);
  if (!json::is_valid_utf8(written)) __builtin_trap();
  // A key is the only string followed by a colon in compact text.
  if (written.find("\"token\":") != std::string::npos) __builtin_trap();
  if (written.find("\"credential\":") != std::string::npos) __builtin_trap();
  std::string shown;
  json::Codec<VoiceJoinResponse>::debug(shown, answer);
  if (shown.find("token: <redacted>, room: ") == std::string::npos) __builtin_trap();
  // With the token put back the written form reads as the answer without credentials.
  std::string token;
  {
    json::Writer w(token, json::Layout::Compact);
    w.string(answer.token.expose());
  }
  const std::string with_token = "{\"token\":" + token + "," + written.substr(1);
  VoiceJoinResponse again{};
  if (!read_text(with_token, again)) __builtin_trap();
  for (auto& server : answer.ice_servers) server.credential.reset();
  if (!(again == answer)) __builtin_trap();
  check_tree_agrees(with_token, answer);
}

inline void fuzz_all(std::string_view input) {
  fuzz_snapshot(input);
  fuzz_messages(input);
  fuzz_voice_join(input);
}

}  // namespace zun::model::fuzz
