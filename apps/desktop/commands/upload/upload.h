#pragma once
// The raw-body commands upload_attachment and set_image, and update_me. A raw body's
// parameters come as x-* headers: the first value of a name counts, and only when every
// byte of it is visible ASCII or a tab; values are used untrimmed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/commands.h"

namespace zun::desktop {

void add_upload_commands(CommandHandlers& handlers);

namespace upload {

// The header's value when it is there and readable.
std::optional<std::string_view> readable_header(const std::vector<std::pair<std::string, std::string>>& headers,
                                                std::string_view name);
inline std::optional<std::string_view> readable_header(const RawBody& body, std::string_view name) {
  return readable_header(body.headers(), name);
}

// Decimal digits with one optional leading "+", at most 2^64 - 1.
std::optional<std::uint64_t> parse_id(std::string_view text);

// "%XX" (either case) becomes the byte, everything else stays; then each invalid UTF-8
// sequence becomes U+FFFD.
std::string decode_filename(std::string_view text);

}  // namespace upload
}  // namespace zun::desktop
