// Room, participant, track, codec, configuration and data-track records as one
// byte-exact table (encode -> bytes, decode -> equal value, rendering), then the inputs
// that only decode and the failures with their context pairs.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "../common/table.h"
#include "../common/wire.h"
#include "duzerev_protocol/codec.h"
#include "duzerev_protocol/duzerev.h"

namespace zun::duzerev::proto::test {
namespace {

using namespace proto::testing;

using Any = std::variant<Room, ParticipantPermission, ParticipantInfo, ParticipantTracks, TimedVersion, TrackInfo,
                         SimulcastCodecInfo, VideoLayer, SimulcastCodec, Codec, SubscribedAudioCodec, ServerInfo,
                         ClientConfiguration, VideoConfiguration, DisabledCodecs, DataTrackInfo, DataTrackSchemaId,
                         DataTrackFrameEncoding, DataTrackSchemaEncoding, PublishedDataTrack,
                         DataTrackSubscriptionOptions, DataBlob, DataBlobKey>;
using EncodeRow = table::EncodeRow<Any>;
using DecodeRow = table::DecodeRow<Any>;
using table::check;

// A negative int32 varint is sign-extended to 64 bits, so it always takes ten bytes: nine with the
// high bit set, then 0x01.
const Wire kMinusOne = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
// 2^32-1 needs 32 bits, five 7-bit groups, so five bytes.
const Wire kMaxU32 = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F});

// A key with wire type 0 followed by the value as a varint.
Wire u(std::uint32_t number, std::uint64_t v) { return cat({key(number, 0), varint(v)}); }
// A length-delimited field holding the text bytes.
Wire s(std::uint32_t number, std::string_view t) { return field(number, text(t)); }

TEST(RecordsTableTest, ValuesEncodeToTheirBytesAndBack) {
  TimedVersion ticks;
  // unix_micro stays 0 and is not written, so the bytes are field 2's key 0x10 and the ten-byte
  // minus one.
  ticks.ticks = -1;
  TimedVersion both;
  both.unix_micro = 1'700'000'000'000'000;
  both.ticks = 3;
  ParticipantTracks tracks;
  // An empty string in a repeated field is still written, as key 0x12 and length 0.
  tracks.track_sids = {"x", ""};
  TrackInfo features;
  // Field 19 packed: key 19 << 3 | 2 = 154, written as 0x9A 0x01, then length 2 and the values 0
  // and 4.
  features.audio_features = {0, 4};
  TrackInfo trailer_features;
  // Field 21 packed: key 0xAA 0x01, length 0x0B = 11, ten bytes for -1 plus one for 2.
  trailer_features.packet_trailer_features = {-1, 2};
  TrackInfo zero_version;
  // A present sub-message with only zero fields is still written, as key 0x92 0x01 (field 18) and
  // length 0.
  zero_version.version.emplace();
  TrackInfo source_seven;
  // Field 9 varint 7, bytes 0x48 0x07; rendering shows the raw number, checked below with "source:
  // 7,".
  source_seven.source = 7;
  TrackInfo track;
  track.sid = "TR_a";
  track.type = 1;
  track.muted = true;
  track.width = 1280;
  track.layers.emplace_back().quality = 2;
  track.codecs.emplace_back().mime_type = "video/vp8";
  // encryption is field 16, whose key needs two bytes, 0x80 0x01, before the value 1.
  track.encryption = 1;
  VideoLayer layer;
  // Largest uint32 and a negative int32: five and ten varint bytes in the row below.
  layer.ssrc = 4294967295u;
  layer.spatial_layer = -1;
  layer.rid = "f";
  SimulcastCodec codec;
  codec.codec = "vp8";
  // A default layer is still written as field 4 with length 0.
  codec.layers.emplace_back();
  codec.video_layer_mode = 3;

  DataTrackInfo unspecified;
  // A oneof member set to 0 is still written, 0x08 0x00, inside field 5 of length 2, and renders
  // as Unspecified.
  unspecified.frame_encoding.emplace().value.emplace<DataTrackFrameEncoding::WellKnown>(0);
  DataTrackInfo unset;
  // Frame encoding present with no oneof member: field 5 with an empty body.
  unset.frame_encoding.emplace();
  DataTrackInfo handle;
  // 70000 in 7-bit groups from the low end is 112, 34, 4, written 0xF0 0xA2 0x04; the empty Custom
  // string is still written because the oneof member is set.
  handle.pub_handle = 70000;
  handle.schema.emplace().encoding.emplace().value.emplace<DataTrackSchemaEncoding::Custom>("");
  DataTrackFrameEncoding well_known_nine;
  well_known_nine.value.emplace<DataTrackFrameEncoding::WellKnown>(9);
  DataBlobKey generic_empty;
  // An empty Generic key is set, so it still makes 0x0A 0x00.
  generic_empty.key.emplace<DataBlobKey::Generic>();
  DataBlobKey schema_key;
  schema_key.key.emplace<DataBlobKey::SchemaId>().name = "s";
  DataBlob blob;
  blob.contents = {0xFF, 0xFE};
  DataTrackSubscriptionOptions fps_zero;
  // target_fps has presence: 0 is written as 0x08 0x00, while the absent row writes nothing.
  fps_zero.target_fps = 0;

  ClientConfiguration relay_seven;
  // force_relay 7 and kind 5 keep their raw numbers; rendering shows them as numbers, checked
  // after the table.
  relay_seven.force_relay = 7;
  ParticipantInfo kind_five;
  kind_five.kind = 5;

  const std::vector<EncodeRow> rows = {
      {"ticks -1, unix_micro 0 not written", ticks, cat({bytes({0x10}), kMinusOne})},
      {"timed version", both, cat({u(1, 1'700'000'000'000'000), u(2, 3)}),
       "TimedVersion { unix_micro: 1700000000000000, ticks: 3 }"},
      {"track sids with an empty one", tracks, bytes({0x12, 0x01, 0x78, 0x12, 0x00})},
      {"audio_features packed", features, bytes({0x9A, 0x01, 0x02, 0x00, 0x04})},
      {"packed negative feature", trailer_features, cat({bytes({0xAA, 0x01, 0x0B}), kMinusOne, bytes({0x02})})},
      {"version present with zeros", zero_version, bytes({0x92, 0x01, 0x00})},
      {"empty track", TrackInfo{}, {}},
      {"source 7", source_seven, bytes({0x48, 0x07})},
      {"track fields", track,
       cat({s(1, "TR_a"), u(2, 1), u(4, 1), u(5, 1280), field(10, u(1, 2)), field(13, s(1, "video/vp8")),
            bytes({0x80, 0x01, 0x01})})},
      {"layer ssrc 2^32-1, spatial -1", layer, cat({bytes({0x28}), kMaxU32, bytes({0x30}), kMinusOne, s(7, "f")}),
       "VideoLayer { quality: Low, width: 0, height: 0, bitrate: 0, ssrc: 4294967295, spatial_layer: -1, rid: \"f\", "
       "repair_ssrc: 0 }"},
      {"simulcast codec", codec, cat({s(1, "vp8"), field(4, {}), u(5, 3)})},
      {"WellKnown Unspecified", unspecified, bytes({0x2A, 0x02, 0x08, 0x00}),
       "DataTrackInfo { pub_handle: 0, sid: \"\", name: \"\", encryption: None, frame_encoding: "
       "Some(DataTrackFrameEncoding { value: Some(WellKnown(Unspecified)) }), schema: None }"},
      {"frame encoding present, unset", unset, bytes({0x2A, 0x00})},
      {"pub_handle 70000, custom empty", handle, bytes({0x08, 0xF0, 0xA2, 0x04, 0x32, 0x04, 0x12, 0x02, 0x12, 0x00})},
      {"WellKnown 9", well_known_nine, bytes({0x08, 0x09}), "DataTrackFrameEncoding { value: Some(WellKnown(9)) }"},
      {"Generic empty", generic_empty, bytes({0x0A, 0x00})},
      {"SchemaId key", schema_key, bytes({0x12, 0x03, 0x0A, 0x01, 0x73})},
      {"blob contents", blob, bytes({0x12, 0x02, 0xFF, 0xFE})},
      {"target_fps 0", fps_zero, bytes({0x08, 0x00})},
      {"target_fps absent", DataTrackSubscriptionOptions{}, {}},
      {"force_relay 7", relay_seven, bytes({0x28, 0x07}),
       "ClientConfiguration { video: None, screen: None, resume_connection: Unset, disabled_codecs: None, "
       "force_relay: 7 }"},
      {"kind 5", kind_five, bytes({0x70, 0x05})},
  };
  for (const auto& row : rows) check(row);
  EXPECT_NE(render(kind_five).find("kind: 5,"), std::string::npos);
  EXPECT_NE(render(source_seven).find("source: 7,"), std::string::npos);

  // Inside its carrier, absent options still make a field of length 0.
  Bytes carried;
  // Carried as field 3, the empty options still get key 0x1A and length 0.
  encode_nested(3, DataTrackSubscriptionOptions{}, carried);
  EXPECT_EQ(carried, bytes({0x1A, 0x00}));
}

TEST(RecordsTableTest, InputsDecodeToTheirValues) {
  // Fields 7 and 8 of the input are dropped on decode, so re-encoding gives only fields 1 and 9.
  ParticipantInfo skipped;
  skipped.sid = "p";
  skipped.name = "n";
  Room room_skipped;
  // Field 12 comes twice, as a varint and as length-delimited; both are skipped and only field 11
  // remains.
  room_skipped.num_publishers = 2;
  ParticipantPermission permission_skipped;
  permission_skipped.hidden = true;

  ParticipantInfo capabilities;
  // A packed run 1, 2 followed by a single 1 (key 0xA8 0x01) appends in arrival order; re-encoding
  // packs all three in one run.
  capabilities.capabilities = {1, 2, 1};
  ParticipantInfo kind_six;
  // Kind 6 is kept as read; the typed-read test shows typed_kind gives Standard for it while kind
  // stays 6.
  kind_six.kind = 6;
  ParticipantInfo all_false;
  // An empty field 11 still yields a present permission with every flag false.
  all_false.permission.emplace();
  ParticipantInfo both_set;
  // Two occurrences of field 11 merge into one permission carrying both flags.
  both_set.permission.emplace().can_subscribe = true;
  both_set.permission->can_publish = true;
  ParticipantInfo attributes;
  // The later entry for "a" replaces the earlier one, and an entry with no value field gives "b"
  // an empty string.
  attributes.attributes = {{"a", "y"}, {"b", ""}};
  ParticipantInfo sources;
  // Source numbers 1 and 9 from a packed run are both kept in the list as numbers.
  sources.permission.emplace().can_publish_sources = {1, 9};

  TrackInfo features;
  features.audio_features = {0, 4};
  TrackInfo source_seven;
  source_seven.source = 7;
  TrackInfo version_merged;
  // Two occurrences of field 18 merge: unix_micro from the first, ticks from the second.
  version_merged.version.emplace().unix_micro = 5;
  version_merged.version->ticks = 6;

  ClientConfiguration video_only;
  // Bytes 0A 00 give a present, default video configuration.
  video_only.video.emplace();
  ClientConfiguration relay_seven;
  relay_seven.force_relay = 7;
  DisabledCodecs disabled;
  // Field 1 fills codecs and field 2 fills publish; the interleaved input keeps each list in
  // arrival order.
  disabled.codecs = {Codec{"a", ""}, Codec{"b", "x"}};
  disabled.publish = {Codec{"c", ""}};

  DataTrackFrameEncoding custom_last;
  // Within a oneof the last member read wins; the next row reverses the order and the other member
  // wins.
  custom_last.value.emplace<DataTrackFrameEncoding::Custom>("x");
  DataTrackFrameEncoding well_known_last;
  well_known_last.value.emplace<DataTrackFrameEncoding::WellKnown>(3);
  DataBlobKey merged_schema;
  // Two SchemaId occurrences merge: the name from one, the encoding from the other.
  auto& schema = merged_schema.key.emplace<DataBlobKey::SchemaId>();
  schema.name = "a";
  schema.encoding.emplace().value.emplace<DataTrackSchemaEncoding::WellKnown>(1);
  DataBlob blob;
  blob.contents = {0xFF, 0xFE};
  DataTrackInfo handle;
  handle.pub_handle = 70000;
  SimulcastCodec codec;
  codec.cid = "c";
  // Varints wider than 32 bits keep the low 32: (1 << 32) + 5 reads as width 5, and all ones reads
  // as spatial_layer -1.
  VideoLayer low_bits;
  low_bits.width = 5;
  low_bits.spatial_layer = -1;

  // 0xFF never occurs in UTF-8, so any string field holding these bytes fails to decode.
  const Wire bad = bytes({0xFF, 0xFE});
  const std::string not_utf8 = "invalid string value: data is not UTF-8 encoded";
  // Decode rows: name, expected value, input, then the bytes it re-encodes to if any, and for
  // failures the full error text.
  const std::vector<DecodeRow> rows = {
      {"participant fields 7 and 8 skipped", skipped, cat({s(1, "p"), u(7, 1), s(8, "x"), s(9, "n")}),
       cat({s(1, "p"), s(9, "n")})},
      {"room field 12 skipped", room_skipped, cat({u(12, 1), u(11, 2), field(12, text("z"))}), u(11, 2)},
      {"permission fields 4 to 6 skipped", permission_skipped, cat({u(4, 1), u(5, 1), s(6, "x"), u(7, 1)}), u(7, 1)},
      {"capabilities packed then single", capabilities, bytes({0xAA, 0x01, 0x02, 0x01, 0x02, 0xA8, 0x01, 0x01}),
       bytes({0xAA, 0x01, 0x03, 0x01, 0x02, 0x01})},
      {"kind 6 kept", kind_six, u(14, 6), u(14, 6)},
      {"permission present, every flag false", all_false, field(11, {}), field(11, {})},
      {"field 11 missing", ParticipantInfo{}, {}},
      {"permission twice merges", both_set, cat({field(11, u(1, 1)), field(11, u(2, 1))})},
      {"later attribute wins, missing value is empty", attributes,
       cat({field(15, cat({s(1, "a"), s(2, "x")})), field(15, cat({s(1, "a"), s(2, "y")})), field(15, s(1, "b"))})},
      {"unknown source kept in a list", sources, field(11, field(9, bytes({0x01, 0x09})))},
      {"audio_features from single varints", features, bytes({0x98, 0x01, 0x00, 0x98, 0x01, 0x04}),
       bytes({0x9A, 0x01, 0x02, 0x00, 0x04})},
      {"source 7", source_seven, u(9, 7), u(9, 7)},
      {"version twice merges", version_merged, cat({field(18, u(1, 5)), field(18, u(2, 6))})},
      {"0A 00 as client configuration", video_only, bytes({0x0A, 0x00}), bytes({0x0A, 0x00})},
      {"force_relay 7", relay_seven, u(5, 7), u(5, 7)},
      {"disabled codecs in arrival order", disabled,
       cat({field(1, s(1, "a")), field(2, s(1, "c")), field(1, cat({s(1, "b"), s(2, "x")}))})},
      {"frame encoding 1 then 2", custom_last, cat({u(1, 3), s(2, "x")})},
      {"frame encoding 2 then 1", well_known_last, cat({s(2, "x"), u(1, 3)})},
      {"two SchemaId parts merge", merged_schema, cat({field(2, s(1, "a")), field(2, field(2, u(1, 1)))})},
      {"blob contents any bytes", blob, field(2, bad)},
      {"pub_handle 70000", handle, u(1, 70000)},
      {"simulcast codec field 3 skipped", codec, cat({s(3, "x"), s(2, "c")}), s(2, "c")},
      {"32-bit fields keep the low bits", low_bits, cat({u(2, (1ULL << 32) + 5), u(6, ~0ULL)})},
      // failures, innermost pair first
      {"Generic not UTF-8", DataBlobKey{}, field(1, bad), {}, "DataBlobKey.key: " + not_utf8},
      {"Generic not UTF-8 inside a blob",
       DataBlob{},
       field(1, field(1, bad)),
       {},
       "DataBlobKey.key: DataBlob.key: " + not_utf8},
      {"layer rid inside a participant's track",
       ParticipantInfo{},
       field(4, field(10, field(7, bad))),
       {},
       "VideoLayer.rid: TrackInfo.layers: ParticipantInfo.tracks: " + not_utf8},
      {"permission as a varint",
       ParticipantInfo{},
       u(11, 1),
       {},
       "ParticipantInfo.permission: invalid wire type: Varint (expected LengthDelimited)"},
      {"capabilities as 32-bit",
       ParticipantInfo{},
       cat({key(21, 5), bytes({1, 2, 3, 4})}),
       {},
       "ParticipantInfo.capabilities: invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"custom schema encoding not UTF-8",
       DataTrackInfo{},
       field(6, field(2, field(2, bad))),
       {},
       "DataTrackSchemaEncoding.value: DataTrackSchemaId.encoding: DataTrackInfo.schema: " + not_utf8},
      {"codec inside the room",
       Room{},
       field(7, field(2, bad)),
       {},
       "Codec.fmtp_line: Room.enabled_codecs: " + not_utf8},
      {"disabled codec",
       ClientConfiguration{},
       field(4, field(2, field(1, bad))),
       {},
       "Codec.mime: DisabledCodecs.publish: ClientConfiguration.disabled_codecs: " + not_utf8},
  };
  // Error texts put the innermost field first, with one "Type.field: " pair added for each level
  // of nesting.
  for (const auto& row : rows) check(row);
}

TEST(RecordsTableTest, TypedReadsKeepTheRawNumber) {
  ParticipantInfo p;
  p.disconnect_reason = 16;
  // Raw 16 maps to AgentError and -1 to UnknownReason, while disconnect_reason itself keeps the
  // number.
  EXPECT_EQ(p.typed_disconnect_reason(), DisconnectReason::AgentError);
  p.disconnect_reason = -1;
  EXPECT_EQ(p.typed_disconnect_reason(), DisconnectReason::UnknownReason);
  p.kind = 6;
  EXPECT_EQ(p.typed_kind(), ParticipantKind::Standard);
  // The typed read does not rewrite the stored number.
  EXPECT_EQ(p.kind, 6);
}

// The room renders every field in declared order; the TURN password never shows.
TEST(RecordsTableTest, RoomRendersInDeclaredOrderWithoutThePassword) {
  Room room;
  room.sid = "RM_x";
  room.name = "oda";
  room.empty_timeout = 300;
  room.departure_timeout = 20;
  room.max_participants = 50;
  room.creation_time = 1700000000;
  room.creation_time_ms = 1700000000123;
  room.turn_password = "s3cr3t-turn-pass";
  room.enabled_codecs.push_back(Codec{"audio/opus", "minptime=10"});
  room.metadata = "{}";
  room.num_participants = 3;
  room.num_publishers = 2;
  room.active_recording = true;
  room.version.emplace().ticks = 1;
  const std::string shown = render(room);
  EXPECT_EQ(shown,
            "Room { sid: \"RM_x\", name: \"oda\", empty_timeout: 300, departure_timeout: 20, max_participants: 50, "
            "creation_time: 1700000000, creation_time_ms: 1700000000123, turn_password: <redacted>, enabled_codecs: "
            "[Codec { mime: \"audio/opus\", fmtp_line: \"minptime=10\" }], metadata: \"{}\", num_participants: 3, "
            "num_publishers: 2, active_recording: true, version: Some(TimedVersion { unix_micro: 0, ticks: 1 }) }");
  EXPECT_EQ(shown.find("s3cr3t"), std::string::npos);

  // The wire follows the numbers: 6 (the password) before 14 and 15, 10 before 11.
  auto back = decode<Room>(encode_to_vec(room));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, room);
  const Bytes wire = encode_to_vec(room);
  // Offset of the first match of a key plus its first value byte; if none matches it returns
  // wire.size(), which sorts after every found one.
  const auto at = [&](std::initializer_list<int> key_bytes) {
    const Wire k = bytes(key_bytes);
    return std::search(wire.begin(), wire.end(), k.begin(), k.end()) - wire.begin();
  };
  // 0x32 0x10 is field 6 with length 16, the password; 0x70 0x14 is field 14 with value 20.
  EXPECT_LT(at({0x32, 0x10}), at({0x70, 0x14}));  // turn_password, departure_timeout
  // 0x50 0x01 is field 10 with true; 0x58 0x02 is field 11 with value 2.
  EXPECT_LT(at({0x50, 0x01}), at({0x58, 0x02}));  // active_recording, num_publishers

  // A participant's room in a log line: a decoded room renders the same way.
  EXPECT_EQ(render(*back), shown);
}

}  // namespace
}  // namespace zun::duzerev::proto::test
