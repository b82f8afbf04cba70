/*
 * Parses a share source id as an unsigned 64-bit decimal with an optional leading '+', then builds
 * a capture request from the share start options.
 */
#include "model/share_source_id.h"

#include <limits>

namespace zun::model {

std::optional<std::uint64_t> parse_share_source_id(std::string_view text) {
  // Leading zeros are allowed, and any '-' sign fails, either here or at the digit check.
  if (text.empty() || text == "+" || text == "-") return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // For 18446744073709551616 the last step has value 1844674407370955161 and digit 6, against a
    // bound of 1844674407370955160, so it is rejected. For ...615, digit 5 gives a bound of
    // 1844674407370955161 and the value passes.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

Result<ShareCaptureRequest, ClientError> ShareCaptureRequest::from_options(const ShareStartOptions& options) {
  const auto source = parse_share_source_id(options.source_id);
  if (!source) return std::unexpected(ClientError::validation("sourceId", "not a source id"));
  ShareCaptureRequest request;
  request.source = *source;
  request.kind = options.kind;
  // At or above kHighRateMinFps the high-rate mode is chosen; every lower rate takes the low-rate
  // mode.
  request.capture_mode = options.fps >= kHighRateMinFps ? kCaptureModeHighRate : kCaptureModeLowRate;
  request.content = options.content;
  request.cursor = options.cursor;
  request.audio = options.audio;
  // True for every resolution cap other than P720.
  request.not_720p = options.resolution != ShareResolutionCap::P720;
  return request;
}

}  // namespace zun::model
