/*
 * Turns client capabilities into their text form and back, and SDK names into SdkKind, each by a
 * linear scan of a small constant table. An unknown capability gives nullopt in either direction.
 * An unknown SDK name logs a warning and gives SdkKind::Unknown.
 */
#include "duzerev_protocol/enums.h"

#include <array>
#include <utility>

#include "base/log.h"

namespace zun::duzerev::proto {

namespace {

constexpr std::array<std::pair<ClientCapability, std::string_view>, 2> kCapabilityTexts{{
    {ClientCapability::CapPacketTrailer, "CAP_PACKET_TRAILER"},
    {ClientCapability::CapCompressionDeflateRaw, "CAP_COMPRESSION_DEFLATE_RAW"},
}};

// Both "ios" and "swift" give Swift, so this table is not meant to be read in reverse. Names must
// match exactly, including case.
constexpr std::array<std::pair<std::string_view, SdkKind>, 14> kSdkNames{{
    {"js", SdkKind::Js},
    {"ios", SdkKind::Swift},
    {"swift", SdkKind::Swift},
    {"android", SdkKind::Android},
    {"flutter", SdkKind::Flutter},
    {"go", SdkKind::Go},
    {"unity", SdkKind::Unity},
    {"reactnative", SdkKind::ReactNative},
    {"rust", SdkKind::Rust},
    {"python", SdkKind::Python},
    {"cpp", SdkKind::Cpp},
    {"unityweb", SdkKind::UnityWeb},
    {"node", SdkKind::Node},
    {"esp32", SdkKind::Esp32},
}};

}  // namespace

std::optional<std::string_view> capability_text(ClientCapability c) {
  for (const auto& [value, text] : kCapabilityTexts) {
    if (value == c) return text;
  }
  return std::nullopt;
}

std::optional<ClientCapability> capability_from_text(std::string_view text) {
  for (const auto& [value, t] : kCapabilityTexts) {
    if (t == text) return value;
  }
  return std::nullopt;
}

SdkKind sdk_kind_from_name(std::string_view name) {
  for (const auto& [n, kind] : kSdkNames) {
    // The first exact match wins; no trimming or case folding is done.
    if (n == name) return kind;
  }
  log::logger("duzerev_protocol")->warn("unknown SDK name in signal options: {}", name);
  return SdkKind::Unknown;
}

}  // namespace zun::duzerev::proto
