// The protocol enumerations: names, the tolerant getter, gaps, capability texts and the
// SDK kind from its name.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "base/log.h"
#include "duzerev_protocol/enums.h"
#include "duzerev_protocol/test_schema.h"

namespace zun::duzerev::proto {
namespace {

// One expected row per enumeration: how many values it declares, one number inside it, and the
// name that number renders as. desc is a reference member, so each row points at the static
// descriptor and does not copy it.
struct EnumRow {
  const EnumDesc& desc;
  std::size_t count;
  std::int32_t number;
  std::string_view name;  // of that number
};

TEST(EnumsTest, EveryEnumerationWithItsRenderingNames) {
  // Counts and highest numbers need not match. ParticipantKind declares 7 values yet defines
  // number 7, because 5 and 6 are gaps. SdkKind declares 14 values and defines 14, because 13 is a
  // gap.
  const std::vector<EnumRow> rows = {
      {desc::TrackType, 3, 2, "Data"},
      {desc::TrackSource, 5, 4, "ScreenShareAudio"},
      {desc::VideoQuality, 4, 3, "Off"},
      {desc::ConnectionQuality, 4, 3, "Lost"},
      {desc::StreamState, 2, 1, "Paused"},
      {desc::SubscriptionError, 3, 2, "SeTrackNotfound"},
      {desc::DisconnectReason, 17, 16, "AgentError"},
      {desc::ReconnectReason, 5, 4, "RrSwitchCandidate"},
      {desc::LeaveRequestAction, 3, 1, "Resume"},
      {desc::ParticipantState, 4, 3, "Disconnected"},
      {desc::ParticipantKind, 7, 7, "Connector"},
      {desc::ParticipantKindDetail, 6, 2, "ConnectorWhatsapp"},
      {desc::EncryptionType, 3, 0, "None"},
      {desc::VideoLayerMode, 4, 3, "OneSpatialLayerPerStreamIncompleteRtcpSr"},
      {desc::ServerEdition, 2, 0, "Standard"},
      {desc::SignalTarget, 2, 1, "Subscriber"},
      {desc::BackupCodecPolicy, 3, 0, "PreferRegression"},
      {desc::ClientConfigSetting, 3, 2, "Enabled"},
      {desc::AudioTrackFeature, 7, 1, "TfNoDtx"},
      {desc::PacketTrailerFeature, 3, 0, "PtfUserTimestamp"},
      {desc::ClientCapability, 3, 2, "CapCompressionDeflateRaw"},
      {desc::RequestResponseReason, 12, 11, "InvalidRequest"},
      {desc::DataTrackWellKnownFrameEncoding, 8, 1, "Ros1"},
      {desc::DataTrackWellKnownSchemaEncoding, 8, 3, "Ros1Msg"},
      {desc::DataTrackWellKnownSchemaEncoding, 8, 7, "JsonSchema"},
      {desc::SdkKind, 14, 14, "Esp32"},
      {desc::DataPacketKind, 2, 1, "Lossy"},
      {desc::OperationType, 4, 3, "Reaction"},
      {desc::CompressionType, 2, 1, "DeflateRaw"},
  };
  for (const auto& row : rows) {
    // The loop gives no other hint about which row failed, so every failure inside it is labelled
    // with the enumeration's name.
    SCOPED_TRACE(row.desc.name);
    EXPECT_EQ(row.desc.count, row.count);
    // ASSERT_NE returns from the whole test body. A number missing from its descriptor therefore
    // ends the test before the next line dereferences a null pointer.
    ASSERT_NE(row.desc.find(row.number), nullptr);
    EXPECT_EQ(*row.desc.find(row.number), row.name);
    // Every enumeration is expected to start with a value numbered 0. The first value is also what
    // the tolerant getter falls back to.
    EXPECT_EQ(row.desc.values[0].number, 0);
    // Count plus 7 must be undefined in every row. For example, that is 24 for DisconnectReason,
    // 14 for ParticipantKind and 21 for SdkKind.
    EXPECT_EQ(row.desc.find(static_cast<std::int32_t>(row.count) + 7), nullptr);
  }
  // The table has 29 rows but the file declares 28 enumerations, because
  // DataTrackWellKnownSchemaEncoding is checked twice, with numbers 3 and 7.
  EXPECT_EQ(desc::file_duzerev_enums().size(), 28u);
}

TEST(EnumsTest, TolerantGetterGivesTheFirstValueForUnknownNumbers) {
  test::Scalars s;
  // The raw int32 field is stored as given, and only typed_reason maps it. 16 is
  // DisconnectReason's last defined number, while 17 and -1 lie outside it and come back as the
  // first value, UnknownReason.
  for (const auto& [number, want] :
       std::vector<std::pair<std::int32_t, DisconnectReason>>{{16, DisconnectReason::AgentError},
                                                              {17, DisconnectReason::UnknownReason},
                                                              {-1, DisconnectReason::UnknownReason},
                                                              {1, DisconnectReason::ClientInitiated}}) {
    s.reason = number;
    EXPECT_EQ(s.typed_reason(), want) << number;
  }
  // 12 lies past RequestResponseReason's tested number 11, so the tolerant conversion falls back
  // to Ok, its first value. A direct cast of the same number is not a named value, so render
  // prints the digits "12".
  EXPECT_EQ(enum_from_number<RequestResponseReason>(12), RequestResponseReason::Ok);
  EXPECT_EQ(render(static_cast<RequestResponseReason>(12)), "12");
  // 13 is the gap in SdkKind, so it falls back to Unknown rather than to a neighbouring kind.
  EXPECT_EQ(enum_from_number<SdkKind>(13), SdkKind::Unknown);
}

TEST(EnumsTest, ParticipantKindHasGapsAtFiveAndSix) {
  for (std::int32_t n = -3; n < 20; ++n) {
    // 0x19F is binary 1 1001 1111, with bits 0 to 4, 7 and 8 set. The mask therefore accepts 0 to
    // 4, 7 and 8, and rejects 5, 6, every negative number and everything from 9 up.
    const bool in_mask = n >= 0 && n < 9 && ((0x19F >> n) & 1) != 0;
    EXPECT_EQ(desc::ParticipantKind.defined(n), in_mask) << n;
  }
  // An undefined number renders as plain digits, while a defined one renders by its name.
  EXPECT_EQ(render(static_cast<ParticipantKind>(5)), "5");
  EXPECT_EQ(render(ParticipantKind::Connector), "Connector");
  // A gap number falls back to the first value just like an out-of-range one: 6 gives Standard. 8
  // is defined and comes back as Bridge.
  EXPECT_EQ(enum_from_number<ParticipantKind>(6), ParticipantKind::Standard);
  EXPECT_EQ(enum_from_number<ParticipantKind>(8), ParticipantKind::Bridge);
}

TEST(EnumsTest, ClientCapabilityTextForms) {
  EXPECT_EQ(capability_text(ClientCapability::CapPacketTrailer), "CAP_PACKET_TRAILER");
  EXPECT_EQ(capability_text(ClientCapability::CapCompressionDeflateRaw), "CAP_COMPRESSION_DEFLATE_RAW");
  // CapUnused has no text form, and its spelled-out name below does not parse back either.
  EXPECT_EQ(capability_text(ClientCapability::CapUnused), std::nullopt);
  EXPECT_EQ(capability_from_text("CAP_PACKET_TRAILER"), ClientCapability::CapPacketTrailer);
  EXPECT_EQ(capability_from_text("CAP_COMPRESSION_DEFLATE_RAW"), ClientCapability::CapCompressionDeflateRaw);
  // Text matching is exact and case-sensitive, so the lowercase spelling of a real capability is
  // rejected.
  EXPECT_EQ(capability_from_text("cap_packet_trailer"), std::nullopt);
  EXPECT_EQ(capability_from_text("CAP_UNUSED"), std::nullopt);
}

TEST(EnumsTest, SdkKindFromName) {
  std::ostringstream captured;
  // Adding an ostream sink to the shared duzerev_protocol logger captures its output in a string.
  // The test can then check that known names log nothing and that an unknown name logs a message.
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  auto logger = log::logger("duzerev_protocol");
  logger->sinks().push_back(sink);
  const std::vector<std::pair<std::string_view, SdkKind>> rows = {
      {"js", SdkKind::Js},           {"ios", SdkKind::Swift},
      {"swift", SdkKind::Swift},     {"android", SdkKind::Android},
      {"flutter", SdkKind::Flutter}, {"go", SdkKind::Go},
      {"unity", SdkKind::Unity},     {"reactnative", SdkKind::ReactNative},
      {"rust", SdkKind::Rust},       {"python", SdkKind::Python},
      {"cpp", SdkKind::Cpp},         {"unityweb", SdkKind::UnityWeb},
      {"node", SdkKind::Node},       {"esp32", SdkKind::Esp32},
  };
  for (const auto& [name, kind] : rows) EXPECT_EQ(sdk_kind_from_name(name), kind) << name;
  // All fourteen known names must parse without logging, including "ios" as a second spelling for
  // Swift.
  EXPECT_EQ(captured.str(), "");
  // Name matching is case-sensitive. "Swift" maps to Unknown, and the log line quotes the name as
  // it was given.
  EXPECT_EQ(sdk_kind_from_name("Swift"), SdkKind::Unknown);
  EXPECT_NE(captured.str().find("unknown SDK name in signal options: Swift"), std::string::npos);
  EXPECT_EQ(sdk_kind_from_name(""), SdkKind::Unknown);
  // The ostream sink keeps a reference to captured. Removing it here stops the shared logger from
  // writing into a destroyed stream after the test returns, which only works while it is still the
  // last sink in the list.
  logger->sinks().pop_back();
}

}  // namespace
}  // namespace zun::duzerev::proto
