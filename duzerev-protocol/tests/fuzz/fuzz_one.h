#pragma once
// One fuzz input decoded as each test message: a failure must carry one of the known
// descriptions; a success must render, re-encode to exactly its measured length, and
// the re-encoding must decode to a message that renders and encodes the same. Any
// broken promise traps. Shared by the libFuzzer target and its corpus regression test;
// kept to what clang 14 compiles (no std::expected).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "duzerev_protocol/duzerev.h"
#include "duzerev_protocol/test_schema.h"

namespace zun::duzerev::proto::fuzz {

inline bool known_description(const std::string& d) {
  static constexpr std::string_view kExact[] = {"invalid varint",
                                                "recursion limit reached",
                                                "invalid tag value: 0",
                                                "buffer underflow",
                                                "delimited length exceeded",
                                                "unexpected end group tag",
                                                "invalid string value: data is not UTF-8 encoded"};
  for (const auto e : kExact) {
    if (d == e) return true;
  }
  return d.starts_with("invalid wire type value: ") || d.starts_with("invalid key value: ") ||
         d.starts_with("invalid wire type: ");
}

// An implicit-presence float holding -0.0 is not written (it equals the default), so it
// comes back as 0.0: renderings are compared with the sign of zero dropped on both sides.
inline std::string unsigned_zeros(std::string text) {
  for (std::size_t at = text.find("-0.0"); at != std::string::npos; at = text.find("-0.0", at)) {
    const std::size_t after = at + 4;
    if (after == text.size() || text[after] < '0' || text[after] > '9') {
      text.erase(at, 1);
    } else {
      ++at;
    }
  }
  return text;
}

template <class M>
void round_trip(std::span<const std::uint8_t> input) {
  M first;
  DecodeError err;
  if (!decode_into(input, first, err)) {
    if (!known_description(err.description)) __builtin_trap();
    if (!(first == M{})) __builtin_trap();  // nothing partial is handed back
    return;
  }
  const std::string shown = render(first);
  const Bytes wire = encode_to_vec(first);
  if (wire.size() != encoded_len(first) || wire.capacity() != wire.size()) __builtin_trap();
  M second;
  if (!decode_into(wire, second, err)) __builtin_trap();
  if (render(second) != shown && unsigned_zeros(render(second)) != unsigned_zeros(shown)) __builtin_trap();
  if (encode_to_vec(second) != wire) __builtin_trap();
}

inline void fuzz_one(std::span<const std::uint8_t> input) {
  round_trip<test::Envelope>(input);
  round_trip<test::Node>(input);
  round_trip<test::Choice>(input);
  round_trip<test::Maps>(input);
  round_trip<test::Lists>(input);
  round_trip<test::Optionals>(input);
  round_trip<test::Credentials>(input);
  round_trip<test::Empty>(input);
}

// The data-channel packets: one received message, and one opened plaintext.
inline void fuzz_packets(std::span<const std::uint8_t> input) {
  round_trip<DataPacket>(input);
  round_trip<EncryptedPacketPayload>(input);
}

// The room's participants and their tracks, as the server describes them.
inline void fuzz_records(std::span<const std::uint8_t> input) {
  round_trip<ParticipantInfo>(input);
  round_trip<TrackInfo>(input);
}

// One message received on the signalling WebSocket.
inline void fuzz_signal(std::span<const std::uint8_t> input) { round_trip<SignalResponse>(input); }

}  // namespace zun::duzerev::proto::fuzz
