#pragma once
// The screen-share source identifier as the page sends it back, and the capture request that
// a share start forms from the page's options.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "model/client_error.h"

namespace zun::model {

enum class ShareSourceKind : std::uint8_t { Screen, Window };
enum class ShareContent : std::uint8_t { Motion, Detail };
enum class ShareAudioChoice : std::uint8_t { None, App, System };
enum class ShareResolutionCap : std::uint8_t { Auto, P720, P1080, P1440, P2160, Source };

// Decimal digits of an unsigned 64-bit value, one optional leading "+", leading zeros allowed;
// nullopt for anything else, a lone sign, or a value that does not fit.
std::optional<std::uint64_t> parse_share_source_id(std::string_view text);

// The capture-mode words: the high-rate mode from kHighRateMinFps frames per second up.
inline constexpr std::uint32_t kCaptureModeHighRate = 31;
inline constexpr std::uint32_t kCaptureModeLowRate = 15;
inline constexpr std::uint32_t kHighRateMinFps = 23;

// The start options of a share; the defaults are those of options the page leaves out.
struct ShareStartOptions {
  std::string source_id;
  std::uint32_t fps = 0;
  ShareSourceKind kind = ShareSourceKind::Screen;
  ShareContent content = ShareContent::Motion;
  bool cursor = true;
  ShareAudioChoice audio = ShareAudioChoice::App;
  ShareResolutionCap resolution = ShareResolutionCap::Auto;
};

struct ShareCaptureRequest {
  std::string text;
  std::uint64_t source = 0;
  ShareSourceKind kind = ShareSourceKind::Screen;
  std::uint32_t capture_mode = kCaptureModeLowRate;
  ShareContent content = ShareContent::Motion;
  bool cursor = true;
  ShareAudioChoice audio = ShareAudioChoice::App;
  bool not_720p = true;

  // Fails with a validation error on "sourceId" ("not a source id") when the id does not parse.
  static Result<ShareCaptureRequest, ClientError> from_options(const ShareStartOptions& options);

  friend bool operator==(const ShareCaptureRequest&, const ShareCaptureRequest&) = default;
};

}  // namespace zun::model
