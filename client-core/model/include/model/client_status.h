#pragma once
// The records that only the page sees: connection and voice status, voice notices, audio
// levels, the share state and the whole-state snapshot. Written compactly, keys in
// declaration order, every key always (absent values as null).

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "base/json/json.h"
#include "model/dm_channel.h"
#include "model/guild_snapshot.h"
#include "model/page_payloads.h"
#include "model/presence.h"
#include "model/relationship.h"
#include "model/snowflake.h"

namespace zun::model {

enum class ConnectionState : std::uint8_t { Connecting, Connected, Reconnecting, Offline };

constexpr auto json_enum(ConnectionState) {
  using E = ConnectionState;
  return zun::json::enumeration<E>("ConnectionState", {{E::Connecting, "connecting"},
                                                       {E::Connected, "connected"},
                                                       {E::Reconnecting, "reconnecting"},
                                                       {E::Offline, "offline"}});
}

struct ConnectionStatus {
  ConnectionState state = ConnectionState::Connecting;
  std::optional<std::uint32_t> ping_ms;  // null while no ping is known

  friend bool operator==(const ConnectionStatus&, const ConnectionStatus&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("ConnectionStatus", field<&ConnectionStatus::state>("state"),
                  field<&ConnectionStatus::ping_ms>("pingMs"));
  }
};

enum class VoicePhase : std::uint8_t { Idle, Connecting, Connected, Reconnecting };

constexpr auto json_enum(VoicePhase) {
  using E = VoicePhase;
  return zun::json::enumeration<E>("VoicePhase", {{E::Idle, "idle"},
                                                  {E::Connecting, "connecting"},
                                                  {E::Connected, "connected"},
                                                  {E::Reconnecting, "reconnecting"}});
}

struct VoiceStatus {
  VoicePhase state = VoicePhase::Idle;
  std::optional<Snowflake> guild_id;    // null when not in voice
  std::optional<Snowflake> channel_id;  // null when not in voice
  bool self_mute = false;
  bool self_deaf = false;

  friend bool operator==(const VoiceStatus&, const VoiceStatus&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("VoiceStatus", field<&VoiceStatus::state>("state"), field<&VoiceStatus::guild_id>("guildId"),
                  field<&VoiceStatus::channel_id>("channelId"), field<&VoiceStatus::self_mute>("selfMute"),
                  field<&VoiceStatus::self_deaf>("selfDeaf"));
  }
};

// Why this client's voice changed without the user asking; one flat object whose first
// key "kind" names the variant.
struct VoiceNotice {
  // A moderator moved this user to `channel_id`.
  struct Moved {
    Snowflake guild_id;
    Snowflake channel_id;
    Snowflake by;

    friend bool operator==(const Moved&, const Moved&) = default;
    static constexpr auto json_record() {
      using namespace zun::json;
      return record("Moved", field<&Moved::guild_id>("guildId"), field<&Moved::channel_id>("channelId"),
                    field<&Moved::by>("by"));
    }
  };
  // A moderator disconnected this user from voice in `guild_id`.
  struct Disconnected {
    Snowflake guild_id;
    Snowflake by;

    friend bool operator==(const Disconnected&, const Disconnected&) = default;
    static constexpr auto json_record() {
      using namespace zun::json;
      return record("Disconnected", field<&Disconnected::guild_id>("guildId"), field<&Disconnected::by>("by"));
    }
  };

  // std::monostate: otherDevice, the account joined voice elsewhere and this client left.
  std::variant<std::monostate, Moved, Disconnected> value;

  static VoiceNotice other_device() { return {}; }
  static VoiceNotice moved(Snowflake guild_id, Snowflake channel_id, Snowflake by) {
    return {Moved{guild_id, channel_id, by}};
  }
  static VoiceNotice disconnected(Snowflake guild_id, Snowflake by) { return {Disconnected{guild_id, by}}; }

  friend bool operator==(const VoiceNotice&, const VoiceNotice&) = default;

  static constexpr auto json_tagged() {
    return zun::json::internally_tagged<&VoiceNotice::value>("VoiceNotice", "kind",
                                                             {{"otherDevice"}, {"moved"}, {"disconnected"}});
  }
};

// Levels in dB from the audio engine; minus infinity is written as null.
struct AudioLevels {
  float input_db = 0.0f;
  float voice_db = 0.0f;
  bool speaking = false;

  friend bool operator==(const AudioLevels&, const AudioLevels&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("AudioLevels", field<&AudioLevels::input_db>("inputDb"), field<&AudioLevels::voice_db>("voiceDb"),
                  field<&AudioLevels::speaking>("speaking"));
  }
};

// Whether this client's screen share is live, and its picture size while it is.
struct ShareState {
  bool sharing = false;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;

  friend bool operator==(const ShareState&, const ShareState&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("ShareState", field<&ShareState::sharing>("sharing"), field<&ShareState::width>("width"),
                  field<&ShareState::height>("height"));
  }
};

// Everything the page needs to draw itself; also the result of get_snapshot.
struct ClientSnapshot {
  std::optional<SessionUser> me;  // null when nobody is signed in
  std::vector<GuildSnapshot> guilds;
  ConnectionStatus connection;
  VoiceStatus voice;
  StatusSetting status = StatusSetting::Online;
  std::vector<DmChannel> dms;
  std::vector<Relationship> relationships;

  friend bool operator==(const ClientSnapshot&, const ClientSnapshot&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("ClientSnapshot", field<&ClientSnapshot::me>("me"), field<&ClientSnapshot::guilds>("guilds"),
                  field<&ClientSnapshot::connection>("connection"), field<&ClientSnapshot::voice>("voice"),
                  field<&ClientSnapshot::status>("status"), field<&ClientSnapshot::dms>("dms"),
                  field<&ClientSnapshot::relationships>("relationships"));
  }
};

}  // namespace zun::model
