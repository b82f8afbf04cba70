#pragma once
// The voice join answer with its grants and ICE servers, ICE candidates as JSON, the media
// server's region list, and the small helpers a voice join uses.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "model/channel.h"
#include "model/snowflake.h"
#include "model/timestamp.h"

namespace zun::model {

enum class PublishSource { Microphone, ScreenShare, ScreenShareAudio };

struct VoiceGrants {
  bool can_subscribe = false;
  std::vector<PublishSource> can_publish_sources;  // kept as received; repeats allowed
  std::uint32_t max_bitrate_kbps = 0;
  AudioProfile audio_profile{};
  bool force_push_to_talk = false;
  std::optional<std::uint32_t> max_music_bitrate_kbps;

  friend bool operator==(const VoiceGrants&, const VoiceGrants&) = default;
};

// The credential exists only at run time: it is handed to the WebRTC configuration and
// never written anywhere.
struct IceServer {
  std::vector<std::string> urls;
  std::optional<std::string> username;
  std::optional<Secret<std::string>> credential;

  friend bool operator==(const IceServer&, const IceServer&) = default;
};

// Read only; the token goes to the room connection and is never written anywhere.
struct VoiceJoinResponse {
  std::string url;
  Secret<std::string> token;
  std::string room;
  std::string identity;
  Timestamp expires_at{};
  std::vector<IceServer> ice_servers;
  VoiceGrants grants;
  std::optional<Snowflake> connection_id;

  friend bool operator==(const VoiceJoinResponse&, const VoiceJoinResponse&) = default;
};

// One ICE candidate as it travels inside the media server's signalling messages.
struct IceCandidateJson {
  std::string sdp_mid;
  std::int32_t sdp_m_line_index = 0;
  std::string candidate;

  friend bool operator==(const IceCandidateJson&, const IceCandidateJson&) = default;
};

struct RegionInfo {
  std::string url;

  friend bool operator==(const RegionInfo&, const RegionInfo&) = default;
};

struct RegionsResponse {
  std::vector<RegionInfo> regions;  // in the server's order

  friend bool operator==(const RegionsResponse&, const RegionsResponse&) = default;
};

// The guild carried by a voice room named "v_<guild>_<second>": both numbers plain decimal
// digits, no leading zero unless the number is 0, each fitting 64 bits. Any other name gives
// nullopt and the caller keeps the guild that its store gives for the channel.
std::optional<Snowflake> room_guild_id(std::string_view room);

// The connection identifiers of this device's own voice joins.
struct OwnVoiceConnections {
  static constexpr std::size_t kHistoryLimit = 32;

  std::optional<Snowflake> current;
  std::deque<Snowflake> history;  // oldest first, at most kHistoryLimit entries

  friend bool operator==(const OwnVoiceConnections&, const OwnVoiceConnections&) = default;
};

// A join's identifier becomes the current one (its absence clears it); a present one is also
// appended to the history, the oldest entry dropped first when the history is full.
void remember_voice_connection(OwnVoiceConnections& own, std::optional<Snowflake> connection_id);

}  // namespace zun::model
