#pragma once
// Moving a data packet's member between the clear envelope and the sealed payload.
// Eight members of DataPacket (user packets, chat messages, the three RPC and the three
// data-stream messages) are also members of EncryptedPacketPayload, under other
// numbers; these functions move such a member unchanged in either direction.

#include <optional>

#include "duzerev_protocol/duzerev.h"

namespace zun::duzerev::proto {

// The packet holds a member that may travel sealed.
bool has_sealable_member(const DataPacket& packet);

// Moves the packet's member into a new payload when it may travel sealed; the packet's
// value is then none. Any other member (or none) stays where it is: nullopt.
std::optional<EncryptedPacketPayload> take_sealable_member(DataPacket& packet);

// Moves the payload's member into the packet's value as the member of the same message
// type. A payload without a member leaves the packet's value untouched: false.
bool put_opened_member(EncryptedPacketPayload&& payload, DataPacket& packet);

// The plaintext to seal: exactly the payload's encoded length, allocated once; a payload
// without a member gives an empty buffer without allocating.
inline Bytes encode_payload(const EncryptedPacketPayload& payload) { return encode_to_vec(payload); }

}  // namespace zun::duzerev::proto
