#pragma once
// What the protocol enumerations offer beyond their tables: the text forms of client
// capabilities and the SDK kind from a configured SDK name.

#include <optional>
#include <string_view>

#include "duzerev_protocol/duzerev.h"

namespace zun::duzerev::proto {

// "CAP_PACKET_TRAILER", "CAP_COMPRESSION_DEFLATE_RAW"; none for CapUnused and for
// numbers that name no value.
std::optional<std::string_view> capability_text(ClientCapability c);
std::optional<ClientCapability> capability_from_text(std::string_view text);

// The whole name, case-sensitive; "ios" and "swift" both give Swift. Any other name
// gives Unknown and logs "unknown SDK name in signal options: {}".
SdkKind sdk_kind_from_name(std::string_view name);

}  // namespace zun::duzerev::proto
