#pragma once
// The Result form of decoding: proto::decode<SignalResponse>(bytes) gives the message
// or the DecodeError, never a partly decoded message.

#include <span>

#include "base/error.h"
#include "duzerev_protocol/message.h"

namespace zun::duzerev::proto {

template <Message M>
Result<M, DecodeError> decode(std::span<const std::uint8_t> input) {
  M out{};
  DecodeError err;
  if (!merge_message(M::descriptor(), &out, input, err)) return std::unexpected(std::move(err));
  return out;
}

}  // namespace zun::duzerev::proto
