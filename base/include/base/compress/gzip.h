#pragma once
// gzip framing (RFC 1952) over zlib's deflate, for payloads that travel compressed
// (the signalling join request). Deterministic: the header carries no time and no name.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace zun::compress {

struct CompressError {
  std::string message;

  std::string to_string() const { return message; }
  friend bool operator==(const CompressError&, const CompressError&) = default;
};

// One gzip member holding data, at zlib's default level.
Result<std::vector<std::uint8_t>, CompressError> gzip(std::span<const std::uint8_t> data);

}  // namespace zun::compress
