#pragma once
// The gateway frame: an operation ("op") and its payload ("d"). Frames are written with
// "op" first and "d" second; the three operations without a payload are written with "op"
// alone. Identify and resume carry the session token: never log a raw frame.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json/json.h"
#include "base/log.h"
#include "model/dm_channel.h"
#include "model/gateway_event.h"
#include "model/guild.h"
#include "model/presence.h"
#include "model/relationship.h"
#include "model/user.h"

namespace zun::model {

// The session token on the gateway: a plain JSON string on the wire; its diagnostic form is
// always "Token(<redacted>)" and it formats as "<redacted>".
class Token : public Secret<std::string> {
 public:
  using Secret::Secret;
};
inline constexpr std::string_view kTokenDiagnostic = "Token(<redacted>)";

// Who connects: "os" required, "version" left out when absent (never written as null).
struct ClientInfo {
  Platform os;
  std::optional<std::string> version;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("ClientInfo", field<&ClientInfo::os>("os"),
                  field<&ClientInfo::version>("version").defaulted().omit_when_absent());
  }
  friend bool operator==(const ClientInfo&, const ClientInfo&) = default;
};

struct Hello {
  std::uint64_t heartbeat_interval_ms = 0;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("Hello", field<&Hello::heartbeat_interval_ms>("heartbeatIntervalMs"));
  }
  friend bool operator==(const Hello&, const Hello&) = default;
};

// "idle" defaults to false; "client" is left out when absent.
struct Identify {
  Token token;
  bool idle = false;
  std::optional<ClientInfo> client;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("Identify", field<&Identify::token>("token"), field<&Identify::idle>("idle").defaulted(),
                  field<&Identify::client>("client").omit_when_absent());
  }
  friend bool operator==(const Identify&, const Identify&) = default;
};

// "status" defaults to online, "dms" and "relationships" to empty lists.
struct Ready {
  std::string session_id;
  User user;
  std::vector<Guild> guilds;
  StatusSetting status = StatusSetting::Online;
  std::vector<DmChannel> dms;
  std::vector<Relationship> relationships;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("Ready", field<&Ready::session_id>("sessionId"), field<&Ready::user>("user"),
                  field<&Ready::guilds>("guilds"), field<&Ready::status>("status").defaulted(),
                  field<&Ready::dms>("dms").defaulted(), field<&Ready::relationships>("relationships").defaulted());
  }
  friend bool operator==(const Ready&, const Ready&) = default;
};

struct Dispatch {
  std::uint64_t seq = 0;
  Event event;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("Dispatch", field<&Dispatch::seq>("seq"), field<&Dispatch::event>("event"));
  }
  friend bool operator==(const Dispatch&, const Dispatch&) = default;
};

struct Heartbeat {
  std::uint64_t last_seq = 0;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("Heartbeat", field<&Heartbeat::last_seq>("lastSeq"));
  }
  friend bool operator==(const Heartbeat&, const Heartbeat&) = default;
};

struct HeartbeatAck {
  friend bool operator==(const HeartbeatAck&, const HeartbeatAck&) = default;
};

struct Resume {
  Token token;
  std::string session_id;
  std::uint64_t last_seq = 0;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("Resume", field<&Resume::token>("token"), field<&Resume::session_id>("sessionId"),
                  field<&Resume::last_seq>("lastSeq"));
  }
  friend bool operator==(const Resume&, const Resume&) = default;
};

struct Resumed {
  friend bool operator==(const Resumed&, const Resumed&) = default;
};

// Both left out when absent: no values is the empty object.
struct UpdatePresence {
  std::optional<bool> idle;
  std::optional<StatusSetting> status;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("UpdatePresence", field<&UpdatePresence::idle>("idle").omit_when_absent(),
                  field<&UpdatePresence::status>("status").omit_when_absent());
  }
  friend bool operator==(const UpdatePresence&, const UpdatePresence&) = default;
};

struct Reconnect {
  friend bool operator==(const Reconnect&, const Reconnect&) = default;
};

struct InvalidSession {
  bool resumable = false;
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("InvalidSession", field<&InvalidSession::resumable>("resumable"));
  }
  friend bool operator==(const InvalidSession&, const InvalidSession&) = default;
};

enum class GatewayOp : std::uint8_t {
  Hello,
  Identify,
  Ready,
  Dispatch,
  Heartbeat,
  HeartbeatAck,
  Resume,
  Resumed,
  UpdatePresence,
  Reconnect,
  InvalidSession,
};

// Alternative index == GatewayOp value.
using GatewayMessage = std::variant<Hello, Identify, Ready, Dispatch, Heartbeat, HeartbeatAck, Resume, Resumed,
                                    UpdatePresence, Reconnect, InvalidSession>;

inline constexpr std::array<std::string_view, 11> kGatewayOpNames = {
    "hello",  "identify", "ready",          "dispatch",  "heartbeat",      "heartbeatAck",
    "resume", "resumed",  "updatePresence", "reconnect", "invalidSession",
};

// Diagnostic (in-memory) names.
inline constexpr std::array<std::string_view, 11> kGatewayOpDiagnosticNames = {
    "Hello",  "Identify", "Ready",          "Dispatch",  "Heartbeat",      "HeartbeatAck",
    "Resume", "Resumed",  "UpdatePresence", "Reconnect", "InvalidSession",
};

static_assert(std::variant_size_v<GatewayMessage> == kGatewayOpNames.size());

constexpr auto json_enum(GatewayOp) {
  return zun::json::enumeration<GatewayOp>("GatewayOp", {
                                                            {GatewayOp::Hello, "hello"},
                                                            {GatewayOp::Identify, "identify"},
                                                            {GatewayOp::Ready, "ready"},
                                                            {GatewayOp::Dispatch, "dispatch"},
                                                            {GatewayOp::Heartbeat, "heartbeat"},
                                                            {GatewayOp::HeartbeatAck, "heartbeatAck"},
                                                            {GatewayOp::Resume, "resume"},
                                                            {GatewayOp::Resumed, "resumed"},
                                                            {GatewayOp::UpdatePresence, "updatePresence"},
                                                            {GatewayOp::Reconnect, "reconnect"},
                                                            {GatewayOp::InvalidSession, "invalidSession"},
                                                        });
}

inline constexpr std::optional<GatewayOp> find_gateway_op(std::string_view name) {
  for (std::size_t i = 0; i < kGatewayOpNames.size(); ++i) {
    if (kGatewayOpNames[i] == name) return static_cast<GatewayOp>(i);
  }
  return std::nullopt;
}

inline GatewayOp gateway_op(const GatewayMessage& message) { return static_cast<GatewayOp>(message.index()); }

// Operations whose frame has no "d".
inline constexpr bool has_payload(GatewayOp op) {
  return op != GatewayOp::HeartbeatAck && op != GatewayOp::Resumed && op != GatewayOp::Reconnect;
}

// One whole frame from the gateway's text: "op" and "d" in either order (a "d" met first is
// kept as text and read once "op" is known, with the same results and messages), or the
// array form [op, d]. Failures carry the position reached in the frame.
json::Result<GatewayMessage> read_gateway_message(std::string_view text);

// {"op":..,"d":..}, "op" alone for the three operations without a payload. Fails only for a
// dispatch of an UnknownEvent.
json::Result<std::string> write_gateway_message(const GatewayMessage& message);

// "Hello { heartbeat_interval_ms: 41250 }", "HeartbeatAck"; the token shows as
// "Token(<redacted>)". Log this, never the frame's text.
std::string gateway_message_diagnostic(const GatewayMessage& message);

}  // namespace zun::model

template <>
struct zun::json::Codec<zun::model::Token> {
  static bool read(TextReader& r, zun::model::Token& out) { return Codec<std::string>::read(r, out.expose_mut()); }
  static bool read(ValueReader& r, const Value& v, zun::model::Token& out) {
    return Codec<std::string>::read(r, v, out.expose_mut());
  }
  static void write(Writer& w, const zun::model::Token& v) { w.string(v.expose()); }
  static void debug(std::string& out, const zun::model::Token&) { out += zun::model::kTokenDiagnostic; }
};

template <>
struct fmt::formatter<zun::model::Token> : fmt::formatter<zun::Secret<std::string>> {};
