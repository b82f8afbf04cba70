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

#include "base/log.h"
#include "model/dm_channel.h"
#include "model/gateway_event.h"
#include "model/guild.h"
#include "model/presence.h"
#include "model/relationship.h"
#include "model/user.h"

namespace zun::model {

// The session token on the gateway; its diagnostic form is always "Token(<redacted>)".
using Token = Secret<std::string>;
inline constexpr std::string_view kTokenDiagnostic = "Token(<redacted>)";

// Who connects: "os" required, "version" left out when absent (never written as null).
struct ClientInfo {
  Platform os;
  std::optional<std::string> version;
  friend bool operator==(const ClientInfo&, const ClientInfo&) = default;
};

struct Hello {
  std::uint64_t heartbeat_interval_ms = 0;
  friend bool operator==(const Hello&, const Hello&) = default;
};

// "idle" defaults to false; "client" is written as null when absent.
struct Identify {
  Token token;
  bool idle = false;
  std::optional<ClientInfo> client;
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
  friend bool operator==(const Ready&, const Ready&) = default;
};

struct Dispatch {
  std::uint64_t seq = 0;
  Event event;
  friend bool operator==(const Dispatch&, const Dispatch&) = default;
};

struct Heartbeat {
  std::uint64_t last_seq = 0;
  friend bool operator==(const Heartbeat&, const Heartbeat&) = default;
};

struct HeartbeatAck {
  friend bool operator==(const HeartbeatAck&, const HeartbeatAck&) = default;
};

struct Resume {
  Token token;
  std::string session_id;
  std::uint64_t last_seq = 0;
  friend bool operator==(const Resume&, const Resume&) = default;
};

struct Resumed {
  friend bool operator==(const Resumed&, const Resumed&) = default;
};

// Both written as null when absent.
struct UpdatePresence {
  std::optional<bool> idle;
  std::optional<StatusSetting> status;
  friend bool operator==(const UpdatePresence&, const UpdatePresence&) = default;
};

struct Reconnect {
  friend bool operator==(const Reconnect&, const Reconnect&) = default;
};

struct InvalidSession {
  bool resumable = false;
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
    "hello",  "identify", "ready",          "dispatch",  "heartbeat",     "heartbeatAck",
    "resume", "resumed",  "updatePresence", "reconnect", "invalidSession",
};

// Diagnostic (in-memory) names.
inline constexpr std::array<std::string_view, 11> kGatewayOpDiagnosticNames = {
    "Hello",  "Identify", "Ready",          "Dispatch",  "Heartbeat",     "HeartbeatAck",
    "Resume", "Resumed",  "UpdatePresence", "Reconnect", "InvalidSession",
};

static_assert(std::variant_size_v<GatewayMessage> == kGatewayOpNames.size());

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

}  // namespace zun::model
