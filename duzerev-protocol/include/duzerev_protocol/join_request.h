#pragma once
// The join request of the v1 signalling path travels in its envelope, plain or as a
// gzip stream, whichever is shorter.

#include "duzerev_protocol/duzerev.h"

namespace zun::duzerev::proto {

// JoinRequestEnvelope.compression
inline constexpr std::int32_t kJoinRequestPlain = 0;
inline constexpr std::int32_t kJoinRequestGzip = 1;

// The encoded request, gzip-framed (compression 1) only when that is shorter than the
// plain encoding; otherwise, or when compressing fails, the plain bytes (compression 0).
JoinRequestEnvelope make_join_request_envelope(const JoinRequest& request);

}  // namespace zun::duzerev::proto
