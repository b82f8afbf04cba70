// Signal requests (encoded) and signal responses (decoded) as byte-exact tables, with
// the variant tables of both envelopes, the failures with their context pairs, and the
// rendering that log lines use (credentials and tokens never show).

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

using Any = std::variant<SignalRequest, SignalResponse, UpdateTrackSettings, AddTrackRequest, ChoiceRequest, Update,
                         SyncState, LeaveRequest, JoinResponse, ConnectionQualityInfo, RequestResponse,
                         DataTrackSubscriberHandles, TrickleRequest, UpdateParticipantMetadata, Ping, Pong>;
using EncodeRow = table::EncodeRow<Any>;
using DecodeRow = table::DecodeRow<Any>;
using table::check;

// The varint of -1 as a 64-bit two's complement value: nine bytes with the continuation bit set
// and a final 0x01 that carries the top bit. Every -1 below uses these ten bytes, whether in Ping,
// int64_6 or RegionInfo.distance.
const Wire kMinusOne = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
// The tail that every UTF-8 failure row shares; the context pairs go in front of it.
const std::string kNotUtf8 = "invalid string value: data is not UTF-8 encoded";

// A varint field: a key with wire type 0, then the value; u(2, 42) gives 0x10 0x2A.
Wire u(std::uint32_t number, std::uint64_t v) { return cat({key(number, 0), varint(v)}); }
// A length-delimited text field under the given number; s(1, "c") gives 0x0A 0x01 'c'.
Wire s(std::uint32_t number, std::string_view t) { return field(number, text(t)); }

template <std::size_t I, class Envelope>
Envelope holding(auto value) {
  Envelope e;
  // The template keyword is needed because the type of message depends on Envelope.
  e.message.template emplace<I>(std::move(value));
  return e;
}

// ---- the envelopes' variants ----

struct VariantRow {
  std::uint32_t number;
  std::string_view name;
};

// Requires the descriptor to be a single oneof field named message whose variants match want one
// for one, in order. The count is asserted before the loop, so the loop never reads past the
// descriptor's variants.
void check_variants(const MessageDesc& d, std::initializer_list<VariantRow> want) {
  SCOPED_TRACE(d.name);
  // ASSERT rather than EXPECT, because fields[0] below may only be read when exactly one field
  // exists.
  ASSERT_EQ(d.field_count, 1u);
  const FieldDesc& oneof = d.fields[0];
  EXPECT_EQ(oneof.name, "message");
  ASSERT_EQ(oneof.label, Label::Oneof);
  ASSERT_EQ(oneof.variant_count, want.size());
  std::size_t i = 0;
  for (const VariantRow& row : want) {
    EXPECT_EQ(oneof.variants[i].number, row.number) << row.name;
    EXPECT_EQ(oneof.variants[i].name, row.name);
    ++i;
  }
}

TEST(SignalTableTest, EnvelopesHoldTheirVariantsInTableOrder) {
  check_variants(SignalRequest::descriptor(), {{1, "Offer"},
                                               {2, "Answer"},
                                               {3, "Trickle"},
                                               {4, "AddTrack"},
                                               {5, "Mute"},
                                               {6, "UpdateSubscription"},
                                               {7, "UpdateTrackSettings"},
                                               {8, "Leave"},
                                               {10, "UpdateVideoLayers"},
                                               {11, "SubscriptionPermission"},
                                               {12, "SyncState"},
                                               {13, "Choice"},
                                               {14, "Ping"},
                                               {15, "UpdateMetadata"},
                                               {16, "PingReq"},
                                               {17, "UpdateAudioTrack"},
                                               {18, "UpdateVideoTrack"},
                                               {19, "PublishDataTrack"},
                                               {20, "UnpublishDataTrack"},
                                               {21, "UpdateDataSubscription"},
                                               {22, "StoreDataBlob"},
                                               {23, "GetDataBlob"}});
  // Number 7 is absent here; the decode rows below show that a response field 7 is skipped like
  // any unknown field.
  check_variants(SignalResponse::descriptor(), {{1, "Join"},
                                                {2, "Answer"},
                                                {3, "Offer"},
                                                {4, "Trickle"},
                                                {5, "Update"},
                                                {6, "TrackPublished"},
                                                {8, "Leave"},
                                                {9, "Mute"},
                                                {10, "SpeakersChanged"},
                                                {11, "RoomUpdate"},
                                                {12, "ConnectionQuality"},
                                                {13, "StreamStateUpdate"},
                                                {14, "SubscribedQualityUpdate"},
                                                {15, "SubscriptionPermissionUpdate"},
                                                {16, "RefreshToken"},
                                                {17, "TrackUnpublished"},
                                                {18, "Pong"},
                                                {19, "Reconnect"},
                                                {20, "PongResp"},
                                                {21, "SubscriptionResponse"},
                                                {22, "RequestResponse"},
                                                {23, "TrackSubscribed"},
                                                {24, "RoomMoved"},
                                                {25, "MediaSectionsRequirement"},
                                                {26, "SubscribedAudioCodecUpdate"},
                                                {27, "PublishDataTrackResponse"},
                                                {28, "UnpublishDataTrackResponse"},
                                                {29, "DataTrackSubscriberHandles"},
                                                {30, "StoreDataBlobResponse"},
                                                {31, "GetDataBlobResponse"}});
}

// Every request variant, holding its default payload, is exactly one field under its own
// number; none is ever field 9.
template <std::size_t... I>
void each_request_variant(std::index_sequence<I...>) {
  const FieldDesc& oneof = SignalRequest::descriptor().fields[0];
  (
      [&] {
        SignalRequest r;
        r.message.emplace<I + 1>();
        const Bytes wire = encode_to_vec(r);
        const VariantDesc& v = oneof.variants[I];
        SCOPED_TRACE(v.name);
        // A default message payload goes out as a zero length and a default scalar as the value 0,
        // so both end in one 0x00 byte. A oneof member is written even when it holds its default.
        const unsigned wire_type = v.kind == Kind::Message ? 2 : 0;
        const Wire expected = cat({key(v.number, wire_type), bytes({0x00})});
        EXPECT_EQ(wire, expected);
        EXPECT_NE(v.number, 9u);
        // The key is number << 3 | wire type, written as a varint. It takes one byte up to field
        // 15 (15 << 3 | 2 = 122) and two bytes from field 16 on (130 = 0x82 0x01), plus the
        // trailing 0x00.
        EXPECT_EQ(wire.size(), v.number < 16 ? 2u : 3u);
      }(),
      ...);
}

TEST(SignalTableTest, EveryRequestVariantIsOneFieldUnderItsNumber) {
  // Subtracting one from variant_size leaves out alternative 0.
  each_request_variant(std::make_index_sequence<std::variant_size_v<decltype(SignalRequest::message)> - 1>{});
}

// ---- requests: encode -> bytes ----

TEST(SignalTableTest, RequestsEncodeToTheirBytes) {
  UnpublishDataTrackRequest unpublish;
  TrickleRequest trickle;
  // The trickle traces as 0x1A (field 3, length-delimited) and length 7, then candidate_init 0x0A
  // 0x01 'c', target 0x10 0x01 and final 0x18 0x01. Target 1 renders as Subscriber.
  trickle.candidate_init = "c";
  trickle.target = 1;
  trickle.final = true;
  UpdateLocalVideoTrack video;
  video.track_sid = "v";
  // 640 needs two varint bytes: its low seven bits are zero, giving 0x80 with the continuation
  // bit, and 640 >> 7 = 5. Together with 0x0A 0x01 'v' the nested length is 6, under 0x92 0x01,
  // the key of field 18.
  video.width = 640;
  Ping ping;
  // 1'700'000'000'123 lies between 2^40 and 2^41, so its varint takes six bytes. With its key that
  // makes 7, plus 2 for rtt 42, which gives the length 9 after 0x82 0x01, the key of field 16.
  ping.timestamp = 1'700'000'000'123;
  ping.rtt = 42;
  SessionDescription answer;
  // The length 13 is 8 for s(1, "answer") plus 5 for s(2, "v=0").
  answer.type = "answer";
  answer.sdp = "v=0";

  UpdateTrackSettings low;
  low.track_sids = {"TR_a"};
  // Low is not written at all, while High adds 0x20 0x02 (field 4, varint 2).
  low.quality = static_cast<std::int32_t>(VideoQuality::Low);
  UpdateTrackSettings high = low;
  high.quality = static_cast<std::int32_t>(VideoQuality::High);
  AddTrackRequest features;
  // audio_features are packed: key 0x8A 0x01 (field 17, length-delimited), length 2, then the
  // values 0 and 2, with the zero kept.
  features.audio_features = {0, 2};
  AddTrackRequest track;
  track.cid = "mic";
  track.type = static_cast<std::int32_t>(TrackType::Audio);
  track.source = static_cast<std::int32_t>(TrackSource::Microphone);
  // Besides cid, a single varint field 8 = 2 appears. The flags follow as 0x60 0x01 (field 12) and
  // 0x70 0x01 (field 14), and the packed trailer list comes last under 0x92 0x01 (field 18).
  track.stereo = true;
  track.encryption = 1;
  track.packet_trailer_features = {1};
  ChoiceRequest choice_false;
  // A set oneof member is written even when false: 0x10 0x00 (field 2, value 0). An empty
  // ChoiceRequest writes nothing.
  choice_false.choice.emplace<ChoiceRequest::Bool2>(false);
  ChoiceRequest choice_int64;
  choice_int64.choice.emplace<ChoiceRequest::Int646>(-1);
  Update options_empty;
  options_empty.track_sid = "t";
  // Options that are present but empty write 0x1A 0x00 (field 3, length 0); absent options write
  // nothing, so presence survives the wire.
  options_empty.options.emplace();
  Update options_absent;
  options_absent.track_sid = "t";
  SyncState no_descriptions;
  // The data channel's trailing 0 is not written; the row expects only its first two fields.
  no_descriptions.subscription.emplace().subscribe = true;
  no_descriptions.track_sids_disabled = {"x"};
  no_descriptions.data_channels.push_back(DataChannelInfo{"_reliable", 1, 0});
  SyncState both;
  // offer is set first but comes out last, because fields go out by number: answer under 1,
  // publish_tracks under 3, offer under 5.
  both.offer = SessionDescription{"offer", "o", 0, {}};
  both.answer = SessionDescription{"answer", "a", 0, {}};
  both.publish_tracks.emplace_back().cid = "c";
  LeaveRequest leave;
  leave.reason = 1;
  // distance -1 goes out as key 0x18 (field 3, varint) followed by kMinusOne. can_reconnect false
  // and action 0 are left out, yet they render as false and Disconnect, and reason 1 renders as
  // ClientInitiated.
  leave.regions.emplace().regions.push_back(RegionInfo{"eu", "wss://eu", -1});

  // Each row names a case and holds the value, its expected bytes and, on some rows, the expected
  // rendering. "Ping 0" shows that a oneof scalar at zero still goes out, as 0x70 0x00 (field 14,
  // varint 0).
  const std::vector<EncodeRow> rows = {
      {"none", SignalRequest{}, {}, "SignalRequest { message: None }"},
      {"Ping 0", holding<SignalRequest::Ping, SignalRequest>(std::int64_t{0}), bytes({0x70, 0x00}),
       "SignalRequest { message: Some(Ping(0)) }"},
      {"Ping -1", holding<SignalRequest::Ping, SignalRequest>(std::int64_t{-1}), cat({bytes({0x70}), kMinusOne})},
      {"Offer default", holding<SignalRequest::Offer, SignalRequest>(SessionDescription{}), bytes({0x0A, 0x00})},
      {"Answer", holding<SignalRequest::Answer, SignalRequest>(answer),
       cat({bytes({0x12, 0x0D}), s(1, "answer"), s(2, "v=0")})},
      {"UnpublishDataTrack handle 0", holding<SignalRequest::UnpublishDataTrack, SignalRequest>(unpublish),
       bytes({0xA2, 0x01, 0x00})},
      {"Trickle under 3", holding<SignalRequest::Trickle, SignalRequest>(trickle),
       bytes({0x1A, 0x07, 0x0A, 0x01, 'c', 0x10, 0x01, 0x18, 0x01}),
       "SignalRequest { message: Some(Trickle(TrickleRequest { candidate_init: \"c\", target: Subscriber, final: "
       "true })) }"},
      {"SyncState under 12", holding<SignalRequest::SyncState, SignalRequest>(SyncState{}), bytes({0x62, 0x00})},
      {"UpdateVideoTrack under 18", holding<SignalRequest::UpdateVideoTrack, SignalRequest>(video),
       bytes({0x92, 0x01, 0x06, 0x0A, 0x01, 'v', 0x10, 0x80, 0x05})},
      {"PingReq under 16", holding<SignalRequest::PingReq, SignalRequest>(ping),
       cat({bytes({0x82, 0x01, 0x09}), u(1, 1'700'000'000'123), u(2, 42)})},
      {"UpdateTrackSettings Low: field 1 only", low, s(1, "TR_a")},
      {"UpdateTrackSettings High: plus field 4 = 2", high, cat({s(1, "TR_a"), bytes({0x20, 0x02})})},
      {"audio_features [0, 2]", features, bytes({0x8A, 0x01, 0x02, 0x00, 0x02})},
      {"add track", track,
       cat({s(1, "mic"), u(8, 2), bytes({0x60, 0x01}), bytes({0x70, 0x01}), bytes({0x92, 0x01, 0x01, 0x01})})},
      {"ChoiceRequest alternative 2 false", choice_false, bytes({0x10, 0x00})},
      {"ChoiceRequest empty", ChoiceRequest{}, {}},
      {"ChoiceRequest int64_6 -1", choice_int64, cat({bytes({0x30}), kMinusOne})},
      {"Update options present, empty", options_empty, cat({s(1, "t"), bytes({0x1A, 0x00})})},
      {"Update options absent", options_absent, s(1, "t")},
      {"SyncState without offer and answer", no_descriptions,
       cat({field(2, u(2, 1)), field(4, cat({s(1, "_reliable"), u(2, 1)})), s(6, "x")})},
      {"SyncState offer after publish_tracks", both,
       cat({field(1, cat({s(1, "answer"), s(2, "a")})), field(3, s(1, "c")),
            field(5, cat({s(1, "offer"), s(2, "o")}))})},
      {"leave with regions", leave,
       cat({u(2, 1), field(4, field(1, cat({s(1, "eu"), s(2, "wss://eu"), bytes({0x18}), kMinusOne})))}),
       "LeaveRequest { can_reconnect: false, reason: ClientInitiated, action: Disconnect, regions: "
       "Some(RegionSettings { regions: [RegionInfo { region: \"eu\", url: \"wss://eu\", distance: -1 }] }) }"},
  };
  for (const auto& row : rows) check(row);
}

// ---- responses: input -> value or error ----

TEST(SignalTableTest, ResponsesDecodeToTheirValues) {
  // offer holds only its type, which is all that the row's field-3 message carries; the field-2
  // Answer before it leaves no trace.
  SessionDescription offer;
  offer.type = "offer";
  // This is the merge of the row's two field-1 messages. server_version comes from the second
  // ("1.0" is replaced by "1.9") and ice_servers are appended in order. ping_interval (field 11)
  // and the room come from the first, ping_timeout (field 10) from the second.
  JoinResponse merged_join;
  merged_join.server_version = "1.9";
  merged_join.ping_interval = 5;
  merged_join.ping_timeout = 15;
  merged_join.ice_servers.push_back(IceServer{{"stun:a"}, "", ""});
  merged_join.ice_servers.push_back(IceServer{{"turn:b"}, "u", "c"});
  merged_join.room.emplace().name = "r";

  JoinResponse no_room;
  // With no field 1 in the input, the room stays None.
  no_room.server_version = "1.9";

  // A field 4 trickle followed by a field 5 AddTrack leaves only the AddTrack; request_id 3 stays.
  RequestResponse add_only;
  add_only.request_id = 3;
  add_only.request.emplace<RequestResponse::AddTrack>().cid = "x";
  // The two field-5 AddTracks merge: cid "y" is replaced by "x" and width comes from the second.
  // audio_features collects [1, 2] from a packed form (0x8A 0x01 0x01 0x01) and an unpacked one
  // (0x88 0x01 0x02, field 17 as a varint).
  RequestResponse add_merged;
  auto& merged_track = add_merged.request.emplace<RequestResponse::AddTrack>();
  merged_track.cid = "x";
  merged_track.width = 5;
  merged_track.audio_features = {1, 2};
  RequestResponse reason_twelve;
  // Reason 12 decodes and stays as the number; the test below shows it renders without a name.
  reason_twelve.reason = 12;

  DataTrackSubscriberHandles handles;
  // Two map entries under key 7 leave the second one whole: its field 3 "second" replaces the
  // first entry, and nothing of "first" remains.
  handles.sub_handles[7] = PublishedDataTrack{"", "", "second"};
  handles.sub_handles[8] = PublishedDataTrack{"p", "", ""};
  ConnectionQualityInfo quality;
  quality.participant_sid = "PA";
  quality.quality = 2;
  // 4.5 as a 32-bit float is 0x40900000, which score_45 writes in little-endian order.
  quality.score = 4.5f;
  LeaveRequest leave_seventeen;
  leave_seventeen.reason = 17;
  // action 1 comes from field 3 and reason 17 from field 2.
  leave_seventeen.action = 1;

  // key(3, 5) is field 3 with wire type 5, the 32-bit form that the score must use.
  const Wire score_45 = cat({key(3, 5), bytes({0x00, 0x00, 0x90, 0x40})});
  // 0xFF and 0xFE never occur in UTF-8, so any text field holding them fails. In the cut-off row,
  // field(3, {}) is a complete empty Offer; then 0x0A 0x05 claims five bytes for field 1 when only
  // one remains, hence the underflow.
  const Wire bad = bytes({0xFF, 0xFE});
  // Failing rows add an empty value and the error text, with one Message.field pair per nesting
  // level, innermost first. Field 7 and field 40 are skipped in every wire type, a group included
  // (from key(7, 3) to key(7, 4)). A later oneof member replaces an earlier one, and repeated
  // scalars keep the last value: ~0ULL reads as -1. A key of 1 << 35 does not fit 32 bits, so it
  // fails with 34359738368.
  const std::vector<DecodeRow> rows = {
      {"empty", SignalResponse{}, {}},
      {"only field 7, varint", SignalResponse{}, u(7, 1)},
      {"only field 7, length-delimited", SignalResponse{}, s(7, "x")},
      {"only field 7, 64-bit", SignalResponse{}, cat({key(7, 1), bytes({1, 2, 3, 4, 5, 6, 7, 8})})},
      {"only field 7, 32-bit", SignalResponse{}, cat({key(7, 5), bytes({1, 2, 3, 4})})},
      {"only field 7, a group", SignalResponse{}, cat({key(7, 3), u(1, 1), key(7, 4)})},
      {"only field 40", SignalResponse{}, s(40, "x")},
      {"field 2 then field 3: Offer only", holding<SignalResponse::Offer, SignalResponse>(offer),
       cat({field(2, s(1, "answer")), field(3, s(1, "offer"))})},
      {"field 1 twice: one merged Join", holding<SignalResponse::Join, SignalResponse>(merged_join),
       cat({field(1, cat({s(4, "1.0"), field(5, s(1, "stun:a")), u(11, 5), field(1, s(2, "r"))})),
            field(1, cat({s(4, "1.9"), field(5, cat({s(1, "turn:b"), s(2, "u"), s(3, "c")})), u(10, 15)}))})},
      {"field 16 twice: second token", holding<SignalResponse::RefreshToken, SignalResponse>(std::string("t2")),
       cat({s(16, "t1"), s(16, "t2")})},
      {"field 18 twice: second number", holding<SignalResponse::Pong, SignalResponse>(std::int64_t{-1}),
       cat({u(18, 5), u(18, ~0ULL)})},
      {"field 20: PongResp", holding<SignalResponse::PongResp, SignalResponse>(Pong{1, 2}),
       field(20, cat({u(1, 1), u(2, 2)}))},
      {"Pong then PongResp", holding<SignalResponse::PongResp, SignalResponse>(Pong{}), cat({u(18, 5), field(20, {})})},
      {"leave with reason 17", holding<SignalResponse::Leave, SignalResponse>(leave_seventeen),
       field(8, cat({u(2, 17), u(3, 1)}))},
      {"JoinResponse without field 1", no_room, s(4, "1.9")},
      {"ConnectionQualityInfo score as 32-bit", quality, cat({s(1, "PA"), u(2, 2), score_45})},
      {"RequestResponse field 4 then 5", add_only, cat({u(1, 3), field(4, s(1, "c")), field(5, s(1, "x"))})},
      {"RequestResponse field 5 twice", add_merged,
       cat({field(5, cat({s(1, "y"), bytes({0x8A, 0x01, 0x01, 0x01})})),
            field(5, cat({s(1, "x"), u(4, 5), bytes({0x88, 0x01, 0x02})}))})},
      {"RequestResponse reason 12", reason_twelve, u(2, 12)},
      {"DataTrackSubscriberHandles key 7 twice", handles,
       cat({field(1, cat({u(1, 7), field(2, s(3, "first"))})), field(1, cat({u(1, 8), field(2, s(1, "p"))})),
            field(1, cat({u(1, 7), field(2, s(3, "second"))}))})},
      // failures, innermost pair first
      {"field 18 length-delimited",
       SignalResponse{},
       s(18, "x"),
       {},
       "SignalResponse.message: invalid wire type: LengthDelimited (expected Varint)"},
      {"field 16 as a varint",
       SignalResponse{},
       u(16, 1),
       {},
       "SignalResponse.message: invalid wire type: Varint (expected LengthDelimited)"},
      {"Trickle candidate_init not UTF-8",
       SignalResponse{},
       field(4, field(1, bad)),
       {},
       "TrickleRequest.candidate_init: SignalResponse.message: " + kNotUtf8},
      {"first field fine, second broken",
       SignalResponse{},
       cat({s(16, "t"), field(4, field(1, bad))}),
       {},
       "TrickleRequest.candidate_init: SignalResponse.message: " + kNotUtf8},
      {"first field fine, second cut off",
       SignalResponse{},
       cat({field(3, {}), bytes({0x0A, 0x05, 0x00})}),
       {},
       "SignalResponse.message: buffer underflow"},
      {"score as a varint",
       ConnectionQualityInfo{},
       u(3, 1),
       {},
       "ConnectionQualityInfo.score: invalid wire type: Varint (expected ThirtyTwoBit)"},
      {"score as a varint inside a response",
       SignalResponse{},
       field(12, field(1, u(3, 1))),
       {},
       "ConnectionQualityInfo.score: ConnectionQualityUpdate.updates: SignalResponse.message: invalid wire type: "
       "Varint (expected ThirtyTwoBit)"},
      {"ICE server url not UTF-8",
       SignalResponse{},
       field(1, field(5, field(1, bad))),
       {},
       "IceServer.urls: JoinResponse.ice_servers: SignalResponse.message: " + kNotUtf8},
      {"region inside a leave",
       SignalResponse{},
       field(8, field(4, field(1, field(2, bad)))),
       {},
       "RegionInfo.url: RegionSettings.regions: LeaveRequest.regions: SignalResponse.message: " + kNotUtf8},
      {"echoed trickle not UTF-8",
       SignalResponse{},
       field(22, field(4, field(1, bad))),
       {},
       "TrickleRequest.candidate_init: RequestResponse.request: SignalResponse.message: " + kNotUtf8},
      {"handle as text",
       SignalResponse{},
       field(29, field(1, s(1, "x"))),
       {},
       "DataTrackSubscriberHandles.sub_handles: SignalResponse.message: invalid wire type: LengthDelimited "
       "(expected Varint)"},
      {"key above 32 bits", SignalResponse{}, varint(1ULL << 35), {}, "invalid key value: 34359738368"},
  };
  for (const auto& row : rows) check(row);
}

// A failing variant leaves what the oneof held; the decode as a whole hands nothing back.
TEST(SignalTableTest, AFailedVariantKeepsTheHeldOneAndNoResponseLeaves) {
  // The held alternative is the RefreshToken string.
  SignalResponse held = holding<SignalResponse::RefreshToken, SignalResponse>(std::string("kept"));
  const Wire broken = field(4, field(1, bytes({0xFF})));
  Cursor in{broken.data(), broken.data() + broken.size()};
  // The one byte skipped is the key 0x22 (field 4, length-delimited). merge_field starts at the
  // length, with the number and wire type passed separately.
  ++in.p;  // past the key
  DecodeError err;
  // The trickle's candidate_init is not UTF-8, so the merge fails, and the oneof still holds
  // "kept".
  EXPECT_FALSE(
      merge_field(SignalResponse::descriptor(), &held, 4, WireType::LengthDelimited, in, kRecursionBudget, err));
  ASSERT_TRUE(std::holds_alternative<std::string>(held.message));
  EXPECT_EQ(std::get<std::string>(held.message), "kept");

  SignalResponse out = held;
  const Wire input = cat({s(16, "fine"), broken});
  // Field 16 decodes fine and out started out holding a value, yet after the failed decode_into
  // out equals a default SignalResponse.
  EXPECT_FALSE(decode_into(input, out, err));
  EXPECT_EQ(out, SignalResponse{});
}

TEST(SignalTableTest, EnumerationFieldsReadTolerantly) {
  // ~0ULL in an enumeration field reads as -1 instead of failing. typed_reason maps it to
  // UnknownReason, and the rendering shows the raw -1.
  auto got = decode<SignalResponse>(field(8, cat({u(2, ~0ULL)})));
  ASSERT_TRUE(got.has_value());
  const auto& leave = std::get<SignalResponse::Leave>(got->message);
  EXPECT_EQ(leave.reason, -1);
  EXPECT_EQ(leave.typed_reason(), DisconnectReason::UnknownReason);
  EXPECT_NE(render(*got).find("reason: -1,"), std::string::npos);

  RequestResponse r;
  r.reason = 12;
  // typed_reason gives Ok for 12, while the rendering prints the bare number; 11 renders by its
  // name, InvalidRequest.
  EXPECT_EQ(r.typed_reason(), RequestResponseReason::Ok);
  EXPECT_EQ(render(r), "RequestResponse { request_id: 0, reason: 12, message: \"\", request: None }");
  r.reason = 11;
  EXPECT_NE(render(r).find("reason: InvalidRequest,"), std::string::npos);
}

// ---- rendering: the join, the reconnect, a new token and a moved room ----

TEST(SignalTableTest, CredentialsAndTokensNeverRender) {
  // Each secret is a distinct text, so it can be searched for in the joined log lines.
  const std::string turn_credential = "turn-cred-8c1f";
  const std::string room_password = "room-pass-5e2a";
  const std::string refresh = "eyJ.refresh.token";
  const std::string moved = "eyJ.moved.token";
  const std::string reconnect_credential = "reconnect-cred-71b0";
  const std::string sdp_password = "ice-pwd-3d9a";

  JoinResponse join;
  join.room.emplace().name = "oda";
  join.room->turn_password = room_password;
  join.ice_servers.push_back(
      IceServer{{"turn:turn.example:3478?transport=udp", "turns:turn.example:443"}, "user-1", turn_credential});
  join.ice_servers.push_back(IceServer{{"stun:stun.example"}, "", ""});
  join.ping_interval = 5;
  join.ping_timeout = 15;
  ReconnectResponse reconnect;
  reconnect.ice_servers.push_back(IceServer{{"turn:b"}, "user-2", reconnect_credential});
  RoomMovedResponse room_moved;
  room_moved.room.emplace().name = "yeni-oda";
  room_moved.token = moved;
  SessionDescription server_offer;
  server_offer.type = "offer";
  // The ICE password sits inside the SDP, so the whole sdp field has to be hidden, not only a
  // credential field.
  server_offer.sdp = "v=0\r\na=ice-ufrag:F7gI\r\na=ice-pwd:" + sdp_password + "\r\n";

  const SignalResponse responses[] = {
      holding<SignalResponse::Join, SignalResponse>(join),
      holding<SignalResponse::Reconnect, SignalResponse>(reconnect),
      holding<SignalResponse::RefreshToken, SignalResponse>(refresh),
      holding<SignalResponse::RoomMoved, SignalResponse>(room_moved),
      holding<SignalResponse::Offer, SignalResponse>(server_offer),
  };
  std::string all;
  for (const SignalResponse& r : responses) {
    // What a log line of a received response shows.
    const std::string wire_line = render(*decode<SignalResponse>(encode_to_vec(r)));
    EXPECT_EQ(wire_line, render(r));
    // all joins the five lines, so each secret is searched for across every response at once.
    all += wire_line + "\n";
  }
  for (const std::string& secret :
       {turn_credential, room_password, refresh, moved, reconnect_credential, sdp_password}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  }
  // Redaction puts <redacted> in place of the value, while usernames and every URL, the second
  // turns one included, still show.
  EXPECT_NE(all.find("credential: <redacted> }"), std::string::npos);
  EXPECT_NE(all.find("turn_password: <redacted>,"), std::string::npos);
  EXPECT_NE(all.find("token: <redacted>,"), std::string::npos);
  EXPECT_NE(all.find("SignalResponse { message: Some(RefreshToken(<redacted>)) }"), std::string::npos);
  EXPECT_NE(all.find("username: \"user-1\""), std::string::npos);
  EXPECT_NE(all.find("\"turns:turn.example:443\""), std::string::npos);
  EXPECT_NE(all.find("SessionDescription { type: \"offer\", sdp: <redacted>, id: 0, mid_to_track_id: {} }"),
            std::string::npos);

  // A default JoinResponse renders every field by name in this order, with None, [] and empty
  // strings for what is unset.
  EXPECT_EQ(render(holding<SignalResponse::Join, SignalResponse>(JoinResponse{})),
            "SignalResponse { message: Some(Join(JoinResponse { room: None, participant: None, other_participants: "
            "[], server_version: \"\", ice_servers: [], subscriber_primary: false, alternative_url: \"\", "
            "client_configuration: None, server_region: \"\", ping_timeout: 0, ping_interval: 0, server_info: None, "
            "sif_trailer: [], enabled_publish_codecs: [], fast_publish: false })) }");
  // Only credential is hidden; urls and username render as given.
  EXPECT_EQ(render(IceServer{{"stun:a"}, "u", "c"}),
            "IceServer { urls: [\"stun:a\"], username: \"u\", credential: <redacted> }");
}

}  // namespace
}  // namespace zun::duzerev::proto::test
