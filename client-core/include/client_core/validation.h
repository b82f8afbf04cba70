#pragma once
// Local checks of message text before anything is queued, and the voice room identity.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "model/client_error.h"

namespace zun::client_core {

// The send rule: without attachments, or with a non-blank text, the full content rule of
// model::check_message_content; a blank text with attachments needs only to be at most 4000
// characters and free of control characters. The failure is a one-field validation error.
std::optional<model::ClientError> validate_outgoing_content(std::string_view content, std::size_t attachment_count);

// "v_<user id>_<second number>", both canonical unsigned 64-bit decimals; nullopt otherwise.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_voice_identity(std::string_view identity);

}  // namespace zun::client_core
