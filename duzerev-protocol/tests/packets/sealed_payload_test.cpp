// Moving members between DataPacket and EncryptedPacketPayload, and the payload's
// plaintext encoding: exact length, one allocation, none for an empty payload.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "../common/wire.h"
#include "duzerev_protocol/codec.h"
#include "duzerev_protocol/packets.h"

namespace {
// Counts every call to the replaced global operator new in the whole process; a test reads it
// before and after one call and takes the difference, and relaxed order suffices because only the
// count is read, never other memory through it.
std::atomic<long> g_allocations{0};
// Largest single request since the last reset; the chunk test sets it to 0 just before decoding,
// so the encoder's own buffer is not counted.
std::atomic<std::size_t> g_largest{0};
}  // namespace

// Replaces the global allocator for the whole test binary, so allocations by the library, the
// standard containers and gtest itself all pass through these counters.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  std::size_t seen = g_largest.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads seen with the current maximum, so the loop ends once
  // the stored value is at least n or n has been stored; spurious failures just retry.
  while (n > seen && !g_largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
  // A zero-byte request still gets a distinct non-null block, as operator new must return one;
  // malloc(0) may give null, which would otherwise throw here.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form is replaced too, so sized deletes from the library also reach free, matching the
// malloc above.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace zun::duzerev::proto::test {
namespace {

using namespace proto::testing;

// Each of the eight sealable members, with the DataPacket index and payload bytes of it.
struct Member {
  // Alternative index in DataPacket::value, used both to build the packet and as the trace label.
  std::size_t packet_index;
  // Field number the same member has inside EncryptedPacketPayload; the first plaintext byte is
  // checked against its key.
  std::uint32_t payload_number;
};

// Each member gets one non-default field so its body is never empty; identity "a" and sequence 4
// form the envelope that must survive sealing, and an index with no case leaves value at
// alternative 0.
DataPacket with_member(std::size_t index) {
  DataPacket p;
  switch (index) {
    case DataPacket::UserPacket:
      p.value.emplace<DataPacket::UserPacket>().payload = {1, 2, 3};
      break;
    case DataPacket::ChatMessage:
      p.value.emplace<DataPacket::ChatMessage>().message = "hi";
      break;
    case DataPacket::RpcRequest:
      p.value.emplace<DataPacket::RpcRequest>().method = "m";
      break;
    case DataPacket::RpcAck:
      p.value.emplace<DataPacket::RpcAck>().request_id = "r";
      break;
    case DataPacket::RpcResponse:
      p.value.emplace<DataPacket::RpcResponse>().value.emplace<RpcResponse::Error>().code = 3;
      break;
    case DataPacket::StreamHeader:
      p.value.emplace<DataPacket::StreamHeader>().attributes = {{"k", "v"}};
      break;
    case DataPacket::StreamChunk:
      // 300 bytes makes both the content and the member need length prefixes of two varint bytes,
      // so the byte slice below also covers multi-byte lengths.
      p.value.emplace<DataPacket::StreamChunk>().content = Bytes(300, 7);
      break;
    case DataPacket::StreamTrailer:
      p.value.emplace<DataPacket::StreamTrailer>().reason = "done";
      break;
    case DataPacket::ActiveSpeakerUpdate:
      p.value.emplace<DataPacket::ActiveSpeakerUpdate>().speakers.emplace_back();
      break;
    case DataPacket::SipDtmf:
      p.value.emplace<DataPacket::SipDtmf>().code = 1;
      break;
    case DataPacket::Transcription:
      p.value.emplace<DataPacket::Transcription>().track_id = "t";
      break;
    case DataPacket::MetricsBatch:
      p.value.emplace<DataPacket::MetricsBatch>().timestamp_ms = 1;
      break;
    case DataPacket::EncryptedPacket:
      p.value.emplace<DataPacket::EncryptedPacket>().key_index = 1;
      break;
  }
  p.participant_identity = "a";
  p.sequence = 4;
  return p;
}

TEST(SealedPayloadTest, TheEightMembersMoveBothWaysUnchanged) {
  const Member members[] = {
      {DataPacket::UserPacket, 1},  {DataPacket::ChatMessage, 3},   {DataPacket::RpcRequest, 4},
      {DataPacket::RpcAck, 5},      {DataPacket::RpcResponse, 6},   {DataPacket::StreamHeader, 7},
      {DataPacket::StreamChunk, 8}, {DataPacket::StreamTrailer, 9},
  };
  for (const Member& m : members) {
    SCOPED_TRACE(m.packet_index);
    const DataPacket original = with_member(m.packet_index);
    DataPacket packet = original;
    ASSERT_TRUE(has_sealable_member(packet));
    auto payload = take_sealable_member(packet);
    ASSERT_TRUE(payload.has_value());
    // Taking the member leaves value at alternative 0, the empty state, while the envelope fields
    // stay put.
    EXPECT_EQ(packet.value.index(), 0u);
    EXPECT_EQ(packet.participant_identity, "a");  // the envelope stays in clear

    // The payload holds the member under its own number, with the same bytes inside.
    const Bytes plain = encode_payload(*payload);
    const Bytes packet_bytes = encode_to_vec(original);
    ASSERT_GE(plain.size(), 2u);
    // A length-delimited key is the number shifted left by 3 with wire type 2; for ChatMessage, 3
    // << 3 | 2 gives 0x1A, the first byte of the "default chat message" row.
    EXPECT_EQ(plain[0], (m.payload_number << 3) | 2);
    // The 6 bytes cut from the end are field 4 ("a": key, length 1, one byte) and field 16
    // (two-byte key 0x80 0x01, then 4); the slice assumes the member is written first with a
    // one-byte key and keeps its length prefix.
    const Bytes packet_member(packet_bytes.begin() + 1,
                              packet_bytes.end() - 6);  // past the key, before fields 4 and 16
    EXPECT_EQ(Bytes(plain.begin() + 1, plain.end()), packet_member);

    auto opened = decode<EncryptedPacketPayload>(plain);
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    EXPECT_EQ(*opened, *payload);
    // A packet holding EncryptedPacket is the state the opened payload is put back into;
    // put_opened_member then replaces it with the matching DataPacket alternative.
    packet.value.emplace<DataPacket::EncryptedPacket>();
    EXPECT_TRUE(put_opened_member(std::move(*opened), packet));
    // Equality with the original shows the whole packet round-trips: member, identity and
    // sequence.
    EXPECT_EQ(packet, original);
  }
}

TEST(SealedPayloadTest, MembersWithoutCounterpartStayInClear) {
  // These five alternatives have no payload number, so nothing is taken and the packet is left
  // unchanged.
  for (const std::size_t index : {DataPacket::ActiveSpeakerUpdate, DataPacket::SipDtmf, DataPacket::Transcription,
                                  DataPacket::MetricsBatch, DataPacket::EncryptedPacket}) {
    SCOPED_TRACE(index);
    const DataPacket original = with_member(index);
    DataPacket packet = original;
    EXPECT_FALSE(has_sealable_member(packet));
    EXPECT_FALSE(take_sealable_member(packet).has_value());
    EXPECT_EQ(packet, original);
  }
  // A default packet has value at alternative 0 and also yields nothing.
  DataPacket none;
  EXPECT_FALSE(take_sealable_member(none).has_value());

  DataPacket sealed = with_member(DataPacket::EncryptedPacket);
  const DataPacket before = sealed;
  // An empty payload has no member to put back, so the call fails and the sealed packet is left
  // unchanged.
  EXPECT_FALSE(put_opened_member(EncryptedPacketPayload{}, sealed));
  EXPECT_EQ(sealed, before);
}

struct PlainRow {
  std::string name;
  EncryptedPacketPayload payload;
  Wire bytes;
};

TEST(SealedPayloadTest, PlaintextHasExactlyItsLength) {
  EncryptedPacketPayload chat;
  chat.value.emplace<EncryptedPacketPayload::ChatMessage>();
  EncryptedPacketPayload ack;
  ack.value.emplace<EncryptedPacketPayload::RpcAck>().request_id = "abc";
  // Nested messages of 127 and 128 bytes: a user packet payload of n bytes is 2 + n.
  EncryptedPacketPayload len127;
  len127.value.emplace<EncryptedPacketPayload::UserPacket>().payload = Bytes(125, 1);
  // With 126 bytes the inner message is 128 long, so its length needs two varint bytes 0x80 0x01,
  // giving 131 bytes.
  EncryptedPacketPayload len128;
  len128.value.emplace<EncryptedPacketPayload::UserPacket>().payload = Bytes(126, 1);
  const std::vector<PlainRow> rows = {
      {"default chat message", chat, bytes({0x1A, 0x00})},
      {"rpc ack abc", ack, bytes({0x2A, 0x05, 0x0A, 0x03, 0x61, 0x62, 0x63})},
      {"nested 127", len127, cat({bytes({0x0A, 0x7F, 0x12, 0x7D}), Wire(125, 1)})},
      {"nested 128", len128, cat({bytes({0x0A, 0x80, 0x01, 0x12, 0x7E}), Wire(126, 1)})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    (void)encode_payload(row.payload);  // the encoder's per-thread size cache grows once
    const long before = g_allocations.load();
    const Bytes plain = encode_payload(row.payload);
    // One allocation with capacity equal to size means the buffer is sized once from the computed
    // length and never grows.
    EXPECT_EQ(g_allocations.load() - before, 1);
    EXPECT_EQ(plain, row.bytes);
    EXPECT_EQ(plain.capacity(), plain.size());
    auto back = decode<EncryptedPacketPayload>(plain);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, row.payload);
  }
  EXPECT_EQ(rows[2].bytes.size(), 129u);
  EXPECT_EQ(rows[3].bytes.size(), 131u);

  // An empty payload encodes to nothing and allocates nothing, so the result is a default vector
  // with capacity 0.
  const EncryptedPacketPayload empty;
  const long before = g_allocations.load();
  const Bytes plain = encode_payload(empty);
  EXPECT_EQ(g_allocations.load(), before);
  EXPECT_TRUE(plain.empty());
  EXPECT_EQ(plain.capacity(), 0u);
}

// A chunk's bytes are copied once, straight from the input, into their final place.
TEST(SealedPayloadTest, DecodingCopiesAChunkOnce) {
  DataPacket packet;
  auto& chunk = packet.value.emplace<DataPacket::StreamChunk>();
  chunk.stream_id = "s";
  chunk.content = Bytes(15000, 0x5A);
  const Bytes wire = encode_to_vec(packet);

  DataPacket out;
  DecodeError err;
  const long before = g_allocations.load();
  // Reset after the encode above, whose buffer of more than 15000 bytes would otherwise already
  // exceed the bound checked below.
  g_largest = 0;
  ASSERT_TRUE(decode_into(wire, out, err));
  EXPECT_EQ(out, packet);
  EXPECT_LE(g_allocations.load() - before, 3);  // the chunk, its content, at most one more
  // Below 30000 means no single block held the content twice over, such as a decode buffer plus a
  // copy in one allocation.
  EXPECT_LT(g_largest.load(), 2 * 15000u);
  const auto* held = std::get_if<DataPacket::StreamChunk>(&out.value);
  ASSERT_NE(held, nullptr);
  // Capacity exactly 15000 shows the content was allocated at its final length rather than grown
  // to it.
  EXPECT_EQ(held->content.capacity(), 15000u);
}

}  // namespace
}  // namespace zun::duzerev::proto::test
