#pragma once
// What the client core tells the page: one of seventeen kinds, written as
// {"type": kind, "data": payload} in compact JSON. The kind's index is its position in
// the variant.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/json/json.h"
#include "model/client_error.h"
#include "model/client_status.h"
#include "model/gateway_event.h"
#include "model/guild_snapshot.h"
#include "model/page_payloads.h"
#include "model/voice_stats.h"

namespace zun::client_core {

enum class ClientEventKind : std::uint8_t {
  Connection,
  Snapshot,
  Guild,
  Gateway,
  MessageAck,
  MessageFailed,
  Voice,
  VoiceNotice,
  Speaking,
  AudioLevels,
  DeviceError,
  Stream,
  ShareState,
  UploadProgress,
  VoiceStats,
  Watching,
  Error,
};

inline constexpr std::array<std::string_view, 17> kClientEventNames = {
    "connection", "snapshot",       "guild",      "gateway",     "messageAck",  "messageFailed",
    "voice",      "voiceNotice",    "speaking",   "audioLevels", "deviceError", "stream",
    "shareState", "uploadProgress", "voiceStats", "watching",    "error",
};

struct ClientEvent {
  // Alternative index == ClientEventKind value; every payload type appears once.
  using Payload =
      std::variant<model::ConnectionStatus, model::ClientSnapshot, model::GuildSnapshot, model::Event,
                   model::MessageAckPayload, model::MessageFailedPayload, model::VoiceStatus, model::VoiceNotice,
                   model::SpeakingPayload, model::AudioLevels, model::DeviceErrorPayload, model::StreamPayload,
                   model::ShareState, model::UploadProgressPayload, model::ConnectionStats, model::WatchingPayload,
                   model::ClientError>;
  Payload value;

  ClientEventKind kind() const { return static_cast<ClientEventKind>(value.index()); }
  std::string_view type() const { return kClientEventNames[value.index()]; }

  friend bool operator==(const ClientEvent&, const ClientEvent&) = default;

  static constexpr auto json_tagged() {
    return json::adjacently_tagged<&ClientEvent::value>("ClientEvent", "type", "data",
                                                        {{"connection"},
                                                         {"snapshot"},
                                                         {"guild"},
                                                         {"gateway"},
                                                         {"messageAck"},
                                                         {"messageFailed"},
                                                         {"voice"},
                                                         {"voiceNotice"},
                                                         {"speaking"},
                                                         {"audioLevels"},
                                                         {"deviceError"},
                                                         {"stream"},
                                                         {"shareState"},
                                                         {"uploadProgress"},
                                                         {"voiceStats"},
                                                         {"watching"},
                                                         {"error"}});
  }
};

static_assert(std::variant_size_v<ClientEvent::Payload> == kClientEventNames.size());

// The compact JSON text handed to the page. Fails only for a "gateway" event that carries
// an event of an unknown name, which has no written form and is never forwarded.
json::Result<std::string> client_event_json(const ClientEvent& event);

}  // namespace zun::client_core
