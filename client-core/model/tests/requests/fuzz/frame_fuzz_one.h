#pragma once
// One fuzz input read as a gateway frame. Whatever reads must write back (a dispatch of an
// unrecognised event excepted, which refuses with its fixed message) to text that reads to
// an equal frame and is written the same again; the diagnostic form never shows a token;
// a failure always carries its message. A broken promise traps.
// Shared by the libFuzzer target and its regression test.

#include <string>
#include <string_view>
#include <variant>

#include "model/gateway_frame.h"

namespace zun::model::fuzz {

inline void fuzz_frame(std::string_view input) {
  auto read = read_gateway_message(input);
  if (!read) {
    if (read.error().to_string().empty()) __builtin_trap();
    return;
  }
  const std::string shown = gateway_message_diagnostic(*read);
  if (const auto* identify = std::get_if<Identify>(&*read)) {
    if (shown.find(kTokenDiagnostic) == std::string::npos) __builtin_trap();
    (void)identify;
  }
  if (std::holds_alternative<Resume>(*read) && shown.find(kTokenDiagnostic) == std::string::npos) __builtin_trap();
  auto written = write_gateway_message(*read);
  if (!written) {
    const auto* dispatch = std::get_if<Dispatch>(&*read);
    if (!dispatch || event_kind(dispatch->event) != EventKind::Unknown) __builtin_trap();
    if (written.error().message != kUnknownEventWriteError) __builtin_trap();
    return;
  }
  if (!json::is_valid_utf8(*written)) __builtin_trap();
  auto again = read_gateway_message(*written);
  if (!again || !(*again == *read)) __builtin_trap();
  auto rewritten = write_gateway_message(*again);
  if (!rewritten || *rewritten != *written) __builtin_trap();
}

}  // namespace zun::model::fuzz
