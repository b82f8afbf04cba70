// The data-channel messages as one byte-exact table: each value encodes to its bytes,
// the bytes decode back to an equal value that renders the same; then the inputs that
// only decode (merges, skips, replacements) and the failures with their context pairs.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "../common/table.h"
#include "../common/wire.h"
#include "duzerev_protocol/codec.h"
#include "duzerev_protocol/duzerev.h"

namespace zun::duzerev::proto::test {
namespace {

using namespace proto::testing;

using Any = std::variant<DataPacket, UserPacket, ActiveSpeakerUpdate, SpeakerInfo, SipDtmf, ChatMessage, RpcRequest,
                         RpcAck, RpcResponse, RpcError, Header, TextHeader, Chunk, Trailer, MetricsBatch,
                         TimeSeriesMetric, MetricSample, EventMetric, Transcription, TranscriptionSegment,
                         EncryptedPacket, EncryptedPacketPayload>;

// A negative varint is sign-extended to 64 bits, so -1 needs the full ten bytes: nine 0xFF bytes
// carrying the continuation bit, then 0x01. The same bytes stand for 2^64-1 in the unsigned 64-bit
// rows.
const Wire kMinusOne = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
// 2^32-1 as a varint is four groups of seven one-bits, each with the continuation bit (0xFF),
// followed by the remaining four bits in 0x0F.
const Wire kMaxU32 = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F});
using EncodeRow = table::EncodeRow<Any>;
using DecodeRow = table::DecodeRow<Any>;
using table::check;

TEST(DataPacketTableTest, ValuesEncodeToTheirBytesAndBack) {
  DataPacket sealed;
  // Emplacing the EncryptedPacket member with all defaults still counts as present. The row below
  // shows it written as field 18 with length 0, and written before field 4.
  sealed.value.emplace<DataPacket::EncryptedPacket>();
  sealed.participant_identity = "a";
  sealed.sequence = 5;

  DataPacket ack;
  ack.value.emplace<DataPacket::RpcAck>();

  // all_fields copies sealed and adds fields 1, 5 and 17. The one value then checks the whole
  // write order 1, 18, 4, 5, 16, 17. Field 17 is length-delimited, so its key is 17*8+2 = 138,
  // written 0x8A 0x01.
  DataPacket all_fields = sealed;
  all_fields.kind = 1;
  all_fields.destination_identities = {"x"};
  all_fields.participant_sid = "s";

  DataPacket kind_minus_one;
  // kind is a raw int32, so out-of-range numbers such as -1 and 7 are kept and encoded as given.
  // They are not replaced by a defined value.
  kind_minus_one.kind = -1;
  DataPacket kind_seven;
  kind_seven.kind = 7;
  DataPacket max_sequence;
  // sequence takes the full unsigned 32-bit range. Its largest value fits in the five bytes of
  // kMaxU32.
  max_sequence.sequence = 4294967295u;
  DataPacket three_identities;
  three_identities.destination_identities = {"x", "", "y"};

  UserPacket topic_empty;
  // topic and start_time have explicit presence. Setting them to an empty string or 0 still writes
  // the field (0x22 0x00 and 0x48 0x00), while a default UserPacket writes nothing.
  topic_empty.topic = "";
  UserPacket start_zero;
  start_zero.start_time = 0;
  UserPacket sids;
  sids.destination_sids = {"a", ""};
  UserPacket user_all;
  user_all.participant_sid = "p";
  user_all.payload = {0xFF};
  user_all.id = "";
  user_all.end_time = -1;
  user_all.nonce = {0};

  SpeakerInfo minus_zero;
  // -0.0 compares equal to the default 0.0, so level is not written and decodes back as 0.0. NaN
  // equals nothing, so it is written as its four little-endian bytes.
  minus_zero.level = -0.0f;
  SpeakerInfo nan_level;
  nan_level.level = std::numeric_limits<float>::quiet_NaN();
  SpeakerInfo speaker;
  speaker.sid = "s";
  speaker.level = 0.5f;
  speaker.active = true;
  ActiveSpeakerUpdate one_default;
  // A list entry whose fields are all defaults is still written, as field 1 with length 0 (0x0A
  // 0x00). The number of speakers is therefore preserved.
  one_default.speakers.emplace_back();

  SipDtmf dtmf;
  dtmf.code = 4294967295u;
  dtmf.digit = "#";

  ChatMessage chat_minus_one;
  chat_minus_one.timestamp = -1;
  ChatMessage chat_edit_zero;
  chat_edit_zero.edit_timestamp = 0;
  ChatMessage chat_all;
  chat_all.id = "i";
  chat_all.message = "m";
  chat_all.deleted = true;
  chat_all.generated = true;

  RpcRequest timeout;
  // 300 as a varint: its low seven bits (44, 0x2C) are written with the continuation bit as 0xAC,
  // then 300 >> 7 = 2 is written as 0x02.
  timeout.response_timeout_ms = 300;
  RpcRequest request_all;
  request_all.id = "1";
  request_all.method = "m";
  request_all.payload = "p";
  request_all.version = 4294967295u;
  request_all.compressed_payload = {0xFF, 0xFE};
  RpcResponse payload_empty;
  // Each RpcResponse member written at its default still produces its key and a zero length.
  // Holding a oneof member is itself presence.
  payload_empty.value.emplace<RpcResponse::Payload>();
  RpcResponse error_default;
  error_default.value.emplace<RpcResponse::Error>();
  RpcResponse compressed_empty;
  compressed_empty.value.emplace<RpcResponse::CompressedPayload>();
  RpcResponse id_only;
  // With no member set, only request_id (field 1) is written.
  id_only.request_id = "r";
  RpcError error_all;
  error_all.code = 5;
  error_all.message = "m";
  error_all.data = "d";

  Header total_zero;
  total_zero.total_length = 0;
  Header inline_empty;
  // inline_content holding an empty byte string is present. It writes key 11*8+2 = 90 (0x5A) and
  // length 0.
  inline_empty.inline_content = Bytes{};
  Header text_default;
  text_default.content_header.emplace<Header::TextHeader>();
  Header header_order;
  header_order.stream_id = "s";
  header_order.total_length = 3;
  // emplace returns a reference to the new ByteHeader, so its name is set in the same statement
  // that selects the member.
  header_order.content_header.emplace<Header::ByteHeader>().name = "n";
  header_order.inline_content = Bytes{};
  header_order.compression = 1;
  header_order.encryption_type = 1;
  Header negative_time;
  negative_time.timestamp = -1;
  Header unknown_compression;
  // The compression number 5 is kept and encoded even though CompressionType defines only 0 and 1.
  unknown_compression.compression = 5;
  TextHeader operation_seven;
  operation_seven.operation_type = 7;
  TextHeader text_all;
  text_all.version = -1;
  text_all.attached_stream_ids = {"", "b"};
  text_all.generated = true;
  Chunk iv_empty;
  iv_empty.iv = Bytes{};
  Chunk max_index;
  // ~0ULL is 2^64-1, which shares its ten varint bytes with -1.
  max_index.chunk_index = ~0ULL;
  Trailer trailer;
  trailer.stream_id = "s";
  // The map entry for key "k" has an empty value, so only the key is written inside the entry:
  // 0x1A, length 3, then 0x0A 0x01 0x6B.
  trailer.attributes = {{"k", ""}};

  MetricSample sample_nan;
  sample_nan.value = std::numeric_limits<float>::quiet_NaN();
  MetricSample sample_minus_zero;
  sample_minus_zero.value = -0.0f;
  EventMetric end_zero;
  end_zero.end_timestamp_ms = 0;
  MetricsBatch batch_time;
  // normalized_timestamp is an optional message. A present one with zero seconds and nanos still
  // writes field 2 with length 0.
  batch_time.normalized_timestamp.emplace();
  MetricsBatch str_table;
  str_table.str_data = {"a", "", "b"};
  TranscriptionSegment segment;
  segment.final = true;
  segment.start_time = ~0ULL;

  EncryptedPacket type_seven;
  // Out-of-range encryption_type values are kept as raw numbers, and the expected rendering prints
  // 7 in digits.
  type_seven.encryption_type = 7;
  type_seven.key_index = 4294967295u;
  EncryptedPacket type_negative;
  type_negative.encryption_type = -1;
  type_negative.iv = {1, 2};
  type_negative.encrypted_value = {3};
  EncryptedPacketPayload user_default;
  // A payload holding a default UserPacket writes member 1 with length 0, while a payload with no
  // member writes nothing.
  user_default.value.emplace<EncryptedPacketPayload::UserPacket>();

  // Each key is the field number times eight plus the wire type. For example, 0x92 0x01 is 146 =
  // 18*8+2, a length-delimited field 18. 0x22 is 4*8+2, and 0x80 0x01 is 128 = 16*8, the varint
  // field 16. The optional last column flags float rows, since NaN never equals itself and -0.0
  // comes back as 0.0.
  const std::vector<EncodeRow> rows = {
      {"sealed member before field 4", sealed, bytes({0x92, 0x01, 0x00, 0x22, 0x01, 0x61, 0x80, 0x01, 0x05}),
       "DataPacket { kind: Reliable, value: Some(EncryptedPacket(EncryptedPacket { encryption_type: None, iv: [], "
       "key_index: 0, encrypted_value: [] })), participant_identity: \"a\", destination_identities: [], sequence: 5, "
       "participant_sid: \"\" }"},
      {"fields 1, 18, 4, 5, 16, 17", all_fields,
       bytes({0x08, 0x01, 0x92, 0x01, 0x00, 0x22, 0x01, 0x61, 0x2A, 0x01, 0x78, 0x80, 0x01, 0x05, 0x8A, 0x01, 0x01,
              0x73})},
      {"empty rpc ack member", ack, bytes({0x5A, 0x00})},
      {"kind -1", kind_minus_one, cat({bytes({0x08}), kMinusOne})},
      {"kind 7", kind_seven, bytes({0x08, 0x07})},
      {"sequence 2^32-1", max_sequence, cat({bytes({0x80, 0x01}), kMaxU32})},
      {"empty identity kept", three_identities, bytes({0x2A, 0x01, 0x78, 0x2A, 0x00, 0x2A, 0x01, 0x79})},
      {"empty packet", DataPacket{}, {}},
      {"topic present empty", topic_empty, bytes({0x22, 0x00})},
      {"start_time present 0", start_zero, bytes({0x48, 0x00})},
      {"user packet absent optionals", UserPacket{}, {}},
      {"empty destination sid", sids, bytes({0x1A, 0x01, 0x61, 0x1A, 0x00})},
      {"user packet fields", user_all,
       cat({bytes({0x0A, 0x01, 0x70, 0x12, 0x01, 0xFF, 0x42, 0x00, 0x50}), kMinusOne, bytes({0x5A, 0x01, 0x00})})},
      {"level -0.0 not written", minus_zero, {}, {}, EncodeRow::MinusZero},
      {"level NaN written", nan_level, bytes({0x15, 0x00, 0x00, 0xC0, 0x7F}), {}, EncodeRow::Nan},
      {"speaker", speaker, bytes({0x0A, 0x01, 0x73, 0x15, 0x00, 0x00, 0x00, 0x3F, 0x18, 0x01})},
      {"one default speaker", one_default, bytes({0x0A, 0x00})},
      {"no speakers", ActiveSpeakerUpdate{}, {}},
      {"dtmf code 2^32-1", dtmf, cat({bytes({0x18}), kMaxU32, bytes({0x22, 0x01, 0x23})})},
      {"chat timestamp -1", chat_minus_one, cat({bytes({0x10}), kMinusOne})},
      {"chat edit_timestamp present 0", chat_edit_zero, bytes({0x18, 0x00})},
      {"chat flags", chat_all, bytes({0x0A, 0x01, 0x69, 0x22, 0x01, 0x6D, 0x28, 0x01, 0x30, 0x01})},
      {"response_timeout_ms 300", timeout, bytes({0x20, 0xAC, 0x02})},
      {"rpc request fields", request_all,
       cat({bytes({0x0A, 0x01, 0x31, 0x12, 0x01, 0x6D, 0x1A, 0x01, 0x70, 0x28}), kMaxU32,
            bytes({0x32, 0x02, 0xFF, 0xFE})})},
      {"response payload empty", payload_empty, bytes({0x12, 0x00})},
      {"response error default", error_default, bytes({0x1A, 0x00})},
      {"response compressed empty", compressed_empty, bytes({0x22, 0x00})},
      {"response without value", id_only, bytes({0x0A, 0x01, 0x72})},
      {"rpc error", error_all, bytes({0x08, 0x05, 0x12, 0x01, 0x6D, 0x1A, 0x01, 0x64}),
       "RpcError { code: 5, message: \"m\", data: \"d\" }"},
      {"total_length present 0", total_zero, bytes({0x28, 0x00})},
      {"inline_content present empty", inline_empty, bytes({0x5A, 0x00})},
      {"default text header still written", text_default, bytes({0x4A, 0x00})},
      {"header field order", header_order,
       bytes({0x0A, 0x01, 0x73, 0x28, 0x03, 0x38, 0x01, 0x52, 0x03, 0x0A, 0x01, 0x6E, 0x5A, 0x00, 0x60, 0x01}),
       "Header { stream_id: \"s\", timestamp: 0, topic: \"\", mime_type: \"\", total_length: Some(3), "
       "encryption_type: Gcm, attributes: {}, content_header: Some(ByteHeader(ByteHeader { name: \"n\" })), "
       "inline_content: Some([]), compression: DeflateRaw }"},
      {"header timestamp -1", negative_time, cat({bytes({0x10}), kMinusOne})},
      {"compression 5", unknown_compression, bytes({0x60, 0x05})},
      {"operation_type 7", operation_seven, bytes({0x08, 0x07}),
       "TextHeader { operation_type: 7, version: 0, reply_to_stream_id: \"\", attached_stream_ids: [], generated: "
       "false }"},
      {"text header fields", text_all,
       cat({bytes({0x10}), kMinusOne, bytes({0x22, 0x00, 0x22, 0x01, 0x62, 0x28, 0x01})})},
      {"default text header", TextHeader{}, {}},
      {"chunk iv present empty", iv_empty, bytes({0x2A, 0x00})},
      {"chunk_index 2^64-1", max_index, cat({bytes({0x10}), kMinusOne})},
      {"trailer entry without value", trailer, bytes({0x0A, 0x01, 0x73, 0x1A, 0x03, 0x0A, 0x01, 0x6B})},
      {"sample NaN", sample_nan, bytes({0x1D, 0x00, 0x00, 0xC0, 0x7F}), {}, EncodeRow::Nan},
      {"sample -0.0", sample_minus_zero, {}, {}, EncodeRow::MinusZero},
      {"event end present 0", end_zero, bytes({0x28, 0x00})},
      {"zero normalized timestamp present", batch_time, bytes({0x12, 0x00})},
      {"str_data keeps the empty entry", str_table, bytes({0x1A, 0x01, 0x61, 0x1A, 0x00, 0x1A, 0x01, 0x62})},
      {"segment", segment, cat({bytes({0x18}), kMinusOne, bytes({0x28, 0x01})})},
      {"encryption_type 7, key_index 2^32-1", type_seven, cat({bytes({0x08, 0x07, 0x18}), kMaxU32}),
       "EncryptedPacket { encryption_type: 7, iv: [], key_index: 4294967295, encrypted_value: [] }"},
      {"encryption_type -1", type_negative,
       cat({bytes({0x08}), kMinusOne, bytes({0x12, 0x02, 0x01, 0x02, 0x22, 0x01, 0x03})})},
      {"payload without member", EncryptedPacketPayload{}, {}},
      {"payload default user packet", user_default, bytes({0x0A, 0x00})},
  };
  for (const auto& row : rows) check(row);
}

// u writes a varint field (wire type 0), and s writes a length-delimited text field. Together they
// build inputs by field number without hand-writing keys.
Wire u(std::uint32_t number, std::uint64_t v) { return cat({key(number, 0), varint(v)}); }
Wire s(std::uint32_t number, std::string_view t) { return field(number, text(t)); }

TEST(DataPacketTableTest, InputsDecodeToTheirValues) {
  DataPacket merged_user;
  // Two occurrences of member 2 merge into one UserPacket: the first supplies participant_sid, the
  // second participant_identity.
  auto& up = merged_user.value.emplace<DataPacket::UserPacket>();
  up.participant_sid = "a";
  up.participant_identity = "b";

  DataPacket chat_only;
  // A different member replaces the one already held, so the earlier user packet's data is gone.
  chat_only.value.emplace<DataPacket::ChatMessage>().id = "c";

  DataPacket with_sequence;
  with_sequence.sequence = 3;

  DataPacket three;
  three.destination_identities = {"x", "", "y"};

  ChatMessage deleted;
  deleted.deleted = true;

  // The input carries 2^32+5 in the int32 code field. Only the low 32 bits are kept, so the code
  // reads as 5 and re-encodes as plain 5.
  RpcResponse code_low_bits;
  code_low_bits.value.emplace<RpcResponse::Error>().code = 5;
  RpcResponse error_merged;
  // A second error member merges into the first: message "m" survives from the first occurrence,
  // while code 1 is overwritten by 9.
  auto& em = error_merged.value.emplace<RpcResponse::Error>();
  em.message = "m";
  em.code = 9;
  RpcResponse payload_last;
  payload_last.value.emplace<RpcResponse::Payload>() = "p";
  RpcResponse error_last;
  error_last.value.emplace<RpcResponse::Error>().data = "d";

  Header byte_last;
  byte_last.content_header.emplace<Header::ByteHeader>().name = "b";
  Header text_last;
  text_last.content_header.emplace<Header::TextHeader>().version = 2;
  Header text_merged;
  auto& tm = text_merged.content_header.emplace<Header::TextHeader>();
  tm.reply_to_stream_id = "r";
  tm.attached_stream_ids = {"a", "b"};
  tm.generated = true;
  Header later_attribute;
  // Header field 6 is skipped in both its varint and length-delimited forms. Both map entries use
  // key "a", so the later value "y" replaces "x".
  later_attribute.attributes = {{"a", "y"}};
  later_attribute.stream_id = "s";
  Trailer missing_value;
  missing_value.attributes = {{"k", ""}};

  Chunk max_index;
  max_index.chunk_index = ~0ULL;
  // chunk_index takes the full 64-bit range, and content is a bytes field, so it accepts bytes
  // that are not UTF-8.
  max_index.content = {0xFF, 0xFE};

  EncryptedPacketPayload request_only;
  request_only.value.emplace<EncryptedPacketPayload::RpcRequest>().method = "m";
  EncryptedPacketPayload request_merged;
  auto& rm = request_merged.value.emplace<EncryptedPacketPayload::RpcRequest>();
  rm.id = "1";
  rm.method = "m";
  EncryptedPacketPayload ack_only;
  ack_only.value.emplace<EncryptedPacketPayload::RpcAck>().request_id = "a";

  EncryptedPacket second_iv;
  // iv is a singular bytes field, so the second occurrence replaces the first and only {2}
  // remains.
  second_iv.iv = {2};

  Transcription transcription;
  transcription.track_id = "t";
  MetricsBatch batch;
  // Two occurrences of the normalized timestamp merge: seconds come from the first and nanos from
  // the second.
  batch.normalized_timestamp.emplace();
  batch.normalized_timestamp->seconds = 7;
  batch.normalized_timestamp->nanos = 9;
  SipDtmf dtmf;
  dtmf.digit = "1";
  UserPacket user;
  user.participant_sid = "p";
  TranscriptionSegment segment;
  segment.final = true;
  RpcRequest compressed;
  compressed.compressed_payload = {0xFF, 0xFE};

  // 0xFF and 0xFE never appear in UTF-8, so these bytes fail every string field but pass bytes
  // fields such as content, iv and compressed_payload.
  const Wire bad_utf8 = bytes({0xFF, 0xFE});
  const Wire p_rpc_user = field(1, bad_utf8);
  const std::string wrong_varint = "invalid wire type: Varint (expected ThirtyTwoBit)";
  const std::string not_utf8 = "invalid string value: data is not UTF-8 encoded";

  // The fourth column, where given, is what the decoded value encodes to. Skipped unknown fields
  // then drop out, and a bool read from varint 2 re-encodes as 1. Unknown fields 19, 100, 7 and 10
  // are skipped whatever their wire type, including 32-bit (type 5, four bytes) and 64-bit (type
  // 1, eight bytes). In failure rows each enclosing message adds its "Message.field: " prefix as
  // decoding unwinds, so the innermost field comes first.
  const std::vector<DecodeRow> rows = {
      {"zero bytes", DataPacket{}, {}},
      {"member 2 twice merges", merged_user, cat({field(2, s(1, "a")), field(2, s(5, "b"))})},
      {"member 2 then 9", chat_only, cat({field(2, s(1, "a")), field(9, s(1, "c"))})},
      {"field 19 and 100 skipped", with_sequence,
       cat({u(19, 1), u(16, 3), field(100, text("x")), key(19, 5), bytes({1, 2, 3, 4}), key(100, 1),
            bytes({1, 2, 3, 4, 5, 6, 7, 8})}),
       u(16, 3)},
      {"three identities", three, cat({s(5, "x"), s(5, ""), s(5, "y")}),
       bytes({0x2A, 0x01, 0x78, 0x2A, 0x00, 0x2A, 0x01, 0x79})},
      {"deleted from varint 2", deleted, u(5, 2), bytes({0x28, 0x01})},
      {"error code keeps the low 32 bits", code_low_bits, field(3, u(1, (1ULL << 32) + 5)), field(3, u(1, 5))},
      {"error twice merges", error_merged, cat({field(3, cat({u(1, 1), s(2, "m")})), field(3, u(1, 9))})},
      {"payload after error", payload_last, cat({field(3, u(1, 1)), s(2, "p")})},
      {"error after payload", error_last, cat({s(2, "p"), field(3, s(3, "d"))})},
      {"byte header after text header", byte_last, cat({field(9, u(2, 1)), field(10, s(1, "b"))})},
      {"text header after byte header", text_last, cat({field(10, s(1, "b")), field(9, u(2, 2))})},
      {"text header twice merges", text_merged,
       cat({field(9, cat({s(3, "r"), s(4, "a")})), field(9, cat({s(4, "b"), u(5, 1)}))})},
      {"header field 6 skipped, later attribute wins", later_attribute,
       cat({s(1, "s"), u(6, 1), field(8, cat({s(1, "a"), s(2, "x")})), field(6, text("z")),
            field(8, cat({s(1, "a"), s(2, "y")}))})},
      {"trailer entry without field 2", missing_value, field(3, s(1, "k"))},
      {"chunk_index full range, any content bytes", max_index, cat({u(2, ~0ULL), field(3, bad_utf8)})},
      {"payload member 3 then 4", request_only, cat({field(3, s(1, "c")), field(4, s(2, "m"))})},
      {"payload member 4 twice merges", request_merged, cat({field(4, s(1, "1")), field(4, s(2, "m"))})},
      {"payload fields 2 and 10 skipped", ack_only, cat({field(2, s(1, "x")), field(5, s(1, "a")), u(10, 1)})},
      {"iv twice", second_iv, cat({field(2, bytes({1})), field(2, bytes({2}))})},
      {"transcription field 1 skipped", transcription, cat({s(1, "x"), s(3, "t")})},
      {"normalized timestamp twice merges", batch, cat({field(2, u(1, 7)), field(2, u(2, 9))})},
      {"dtmf fields 1 and 2 skipped", dtmf, cat({u(1, 5), s(2, "x"), s(4, "1")})},
      {"user packet field 7 skipped", user,
       cat({u(7, 1), s(1, "p"), field(7, text("x")), key(7, 5), bytes({1, 2, 3, 4})}), s(1, "p")},
      {"final from varint 2", segment, u(5, 2), u(5, 1)},
      {"compressed payload takes any bytes", compressed, field(6, bad_utf8)},
      // failures, innermost pair first
      {"sample value as a varint",
       MetricsBatch{},
       field(4, field(4, u(3, 1))),
       {},
       "MetricSample.value: TimeSeriesMetric.samples: MetricsBatch.time_series: " + wrong_varint},
      {"topic not UTF-8 in a packet",
       DataPacket{},
       field(2, field(4, bad_utf8)),
       {},
       "UserPacket.topic: DataPacket.value: " + not_utf8},
      {"sequence length-delimited",
       DataPacket{},
       field(16, text("x")),
       {},
       "DataPacket.sequence: invalid wire type: LengthDelimited (expected Varint)"},
      {"identity not UTF-8", DataPacket{}, field(4, bad_utf8), {}, "DataPacket.participant_identity: " + not_utf8},
      {"level as a varint",
       ActiveSpeakerUpdate{},
       field(1, u(2, 1)),
       {},
       "SpeakerInfo.level: ActiveSpeakerUpdate.speakers: " + wrong_varint},
      {"level cut off", SpeakerInfo{}, cat({key(2, 5), bytes({1, 2})}), {}, "SpeakerInfo.level: buffer underflow"},
      {"sid not UTF-8",
       ActiveSpeakerUpdate{},
       field(1, field(1, bad_utf8)),
       {},
       "SpeakerInfo.sid: ActiveSpeakerUpdate.speakers: " + not_utf8},
      {"rpc payload not UTF-8", RpcRequest{}, field(3, bad_utf8), {}, "RpcRequest.payload: " + not_utf8},
      {"sealed rpc payload not UTF-8",
       EncryptedPacketPayload{},
       field(4, field(3, bad_utf8)),
       {},
       "RpcRequest.payload: EncryptedPacketPayload.value: " + not_utf8},
      {"rpc error text inside a response",
       RpcResponse{},
       field(3, field(2, bad_utf8)),
       {},
       "RpcError.message: RpcResponse.value: " + not_utf8},
      {"attribute key not UTF-8", Header{}, field(8, field(1, bad_utf8)), {}, "Header.attributes: " + not_utf8},
      {"text header inside a header",
       Header{},
       field(9, field(3, bad_utf8)),
       {},
       "TextHeader.reply_to_stream_id: Header.content_header: " + not_utf8},
      {"edit_timestamp cut off",
       ChatMessage{},
       cat({key(3, 0), bytes({0x80})}),
       {},
       "ChatMessage.edit_timestamp: invalid varint"},
      {"dtmf code as 32-bit",
       SipDtmf{},
       cat({key(3, 5), bytes({1, 2, 3, 4})}),
       {},
       "SipDtmf.code: invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"key_index as bytes",
       EncryptedPacket{},
       field(3, text("x")),
       {},
       "EncryptedPacket.key_index: invalid wire type: LengthDelimited (expected Varint)"},
  };
  // Failure rows pass a default value as the expectation, matching the rule that a failed decode
  // hands back nothing partial.
  for (const auto& row : rows) check(row);
}

// A failing member leaves nothing behind: the packet decoded so far is dropped, and
// a member that fails does not replace the one held before it.
TEST(DataPacketTableTest, AFailedDecodeLeavesNoPartialPacket) {
  // Identity "a" and a chat message are stored first. Member 2 then fails on a topic that is not
  // UTF-8, so the failure comes after two fields have already been decoded.
  const Wire input = cat({s(4, "a"), field(9, s(1, "c")), field(2, field(4, bytes({0xFF})))});
  DataPacket out;
  // sequence is set before decoding to show that a failure clears even fields the input never
  // touched. out ends equal to a default packet.
  out.sequence = 9;
  DecodeError err;
  EXPECT_FALSE(decode_into(input, out, err));
  EXPECT_EQ(out, DataPacket{});

  // Member 2 (its length, then a topic that is not UTF-8) merged into a packet holding a chat message.
  DataPacket held;
  held.value.emplace<DataPacket::ChatMessage>().id = "c";
  // varint(3) is the member's length prefix: field(4, {0xFF}) is key 0x22, length 1 and the byte
  // 0xFF, three bytes in all.
  const Wire member = cat({varint(3), field(4, bytes({0xFF}))});
  Cursor in{member.data(), member.data() + member.size()};
  // merge_field is called directly with the cursor placed after the key, the field number and wire
  // type given explicitly, and the full nesting budget. This isolates how one member merges into
  // an existing packet.
  EXPECT_FALSE(merge_field(DataPacket::descriptor(), &held, 2, WireType::LengthDelimited, in, kRecursionBudget, err));
  // The check confirms the chat member survived the failed merge. Because ASSERT_NE stops the test
  // on failure, std::get on the next line cannot throw bad_variant_access.
  ASSERT_NE(std::get_if<DataPacket::ChatMessage>(&held.value), nullptr);
  EXPECT_EQ(std::get<DataPacket::ChatMessage>(held.value).id, "c");
}

}  // namespace
}  // namespace zun::duzerev::proto::test
