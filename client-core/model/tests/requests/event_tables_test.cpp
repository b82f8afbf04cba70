/*
 * Checks that the gateway tables agree with their types. Each Event alternative's kind equals its
 * index, and its name matches kEventNames at that index. Event and operation names are looked up
 * exactly. Operations map to their enum in table order, and a fixed count of them carry no
 * payload. Secret fields format as "<redacted>".
 */
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/gateway_event.h"
#include "model/gateway_frame.h"
#include "model/requests.h"

namespace zun::model {
namespace {

// Every alternative's kind must be its index, and its name the table entry at that index.
template <std::size_t... I>
void check_event_alternatives(std::index_sequence<I...>) {
  (
      [] {
        using Alt = std::variant_alternative_t<I, Event>;
        // Alternatives beyond the names table only have their kind checked; "Unknown" is not a
        // name, as NamesMatchExactly shows.
        EXPECT_EQ(static_cast<std::size_t>(Alt::kind), I);
        if constexpr (I < kEventNames.size()) {
          EXPECT_EQ(Alt::name(), kEventNames[I]);
          EXPECT_EQ(find_event_kind(kEventNames[I]), Alt::kind);
        }
      }(),
      ...);
}

TEST(EventTablesTest, KindsNamesAndAlternativesLineUp) {
  // The index sequence expands one check per alternative at compile time, so a new alternative is
  // covered without touching the test.
  check_event_alternatives(std::make_index_sequence<std::variant_size_v<Event>>{});
  EXPECT_EQ(event_kind(Event(TypingStartEvent{})), EventKind::TypingStart);
  EXPECT_EQ(event_kind(Event(UnknownEvent{"x"})), EventKind::Unknown);
  // Kinds that share a payload type stay apart.
  EXPECT_NE(Event(MessageCreateEvent{}), Event(MessageUpdateEvent{}));
}

TEST(EventTablesTest, NamesMatchExactly) {
  EXPECT_EQ(find_event_kind("nudge"), EventKind::Nudge);
  EXPECT_EQ(find_event_kind("statusSettingUpdate"), EventKind::StatusSettingUpdate);
  for (std::string_view other :
       {"MessageCreate", "MESSAGECREATE", "messagecreate", "messageCreate ", "", "Unknown", "unknown", "futureEvent"}) {
    EXPECT_EQ(find_event_kind(other), std::nullopt) << other;
  }
}

TEST(EventTablesTest, GatewayOperations) {
  for (std::size_t i = 0; i < kGatewayOpNames.size(); ++i) {
    EXPECT_EQ(find_gateway_op(kGatewayOpNames[i]), static_cast<GatewayOp>(i));
  }
  EXPECT_EQ(find_gateway_op("Hello"), std::nullopt);
  EXPECT_EQ(gateway_op(GatewayMessage(Reconnect{})), GatewayOp::Reconnect);
  EXPECT_EQ(gateway_op(GatewayMessage(InvalidSession{})), GatewayOp::InvalidSession);
  // Exactly three operations carry no payload; HeartbeatAck is one of them, and Heartbeat is not.
  int without_payload = 0;
  for (std::size_t i = 0; i < kGatewayOpNames.size(); ++i) {
    if (!has_payload(static_cast<GatewayOp>(i))) ++without_payload;
  }
  EXPECT_EQ(without_payload, 3);
  EXPECT_FALSE(has_payload(GatewayOp::HeartbeatAck));
  EXPECT_TRUE(has_payload(GatewayOp::Heartbeat));
}

// Token and Secret both format through fmt as "<redacted>"; expose() is how the test reads the
// plain value back.
TEST(EventTablesTest, SecretsNeverFormat) {
  const Identify identify{Token("sekret-token-123")};
  EXPECT_EQ(fmt::format("{}", identify.token), "<redacted>");
  const LoginRequest login{"alice", Secret<std::string>("pw")};
  EXPECT_EQ(fmt::format("{}", login.password), "<redacted>");
  EXPECT_EQ(login.password.expose(), "pw");
}

}  // namespace
}  // namespace zun::model
