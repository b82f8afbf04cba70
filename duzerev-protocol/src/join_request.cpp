/*
 * Encodes a join request and keeps the gzip form, marked with kJoinRequestGzip, only when
 * compression succeeds and is strictly smaller.
 */
#include "duzerev_protocol/join_request.h"

#include <utility>

#include "base/compress/gzip.h"

namespace zun::duzerev::proto {

JoinRequestEnvelope make_join_request_envelope(const JoinRequest& request) {
  JoinRequestEnvelope envelope;
  envelope.join_request = encode_to_vec(request);
  auto packed = compress::gzip(envelope.join_request);
  if (packed && packed->size() < envelope.join_request.size()) {
    envelope.compression = kJoinRequestGzip;
    envelope.join_request = std::move(*packed);
  }
  return envelope;
}

}  // namespace zun::duzerev::proto
