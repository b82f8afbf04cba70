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

#include "base/json/enumeration.h"
#include "base/json/record.h"
#include "base/log.h"
#include "model/channel.h"
#include "model/snowflake.h"
#include "model/timestamp.h"

namespace zun::model {

enum class PublishSource { Microphone, ScreenShare, ScreenShareAudio };

constexpr auto json_enum(PublishSource) {
  return zun::json::enumeration<PublishSource>("PublishSource",
                                               {
                                                   {PublishSource::Microphone, "microphone"},
                                                   {PublishSource::ScreenShare, "screenShare"},
                                                   {PublishSource::ScreenShareAudio, "screenShareAudio"},
                                               });
}

struct VoiceGrants {
  bool can_subscribe = false;
  std::vector<PublishSource> can_publish_sources;  // kept as received; repeats allowed
  std::uint32_t max_bitrate_kbps = 0;
  AudioProfile audio_profile{};
  bool force_push_to_talk = false;
  std::optional<std::uint32_t> max_music_bitrate_kbps;

  friend bool operator==(const VoiceGrants&, const VoiceGrants&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("VoiceGrants", field<&VoiceGrants::can_subscribe>("canSubscribe"),
                  field<&VoiceGrants::can_publish_sources>("canPublishSources"),
                  field<&VoiceGrants::max_bitrate_kbps>("maxBitrateKbps"),
                  field<&VoiceGrants::audio_profile>("audioProfile"),
                  field<&VoiceGrants::force_push_to_talk>("forcePushToTalk"),
                  field<&VoiceGrants::max_music_bitrate_kbps>("maxMusicBitrateKbps").defaulted());
  }
};

// The credential exists only at run time: it is handed to the WebRTC configuration and
// has no written form.
struct IceServer {
  std::vector<std::string> urls;
  std::optional<std::string> username;
  std::optional<Secret<std::string>> credential;

  friend bool operator==(const IceServer&, const IceServer&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("IceServer", field<&IceServer::urls>("urls"), field<&IceServer::username>("username").defaulted(),
                  field<&IceServer::credential>("credential").defaulted().never_written());
  }
};

// Read only; the token goes to the room connection and has no written form.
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

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("VoiceJoinResponse", field<&VoiceJoinResponse::url>("url"),
                  field<&VoiceJoinResponse::token>("token").never_written(), field<&VoiceJoinResponse::room>("room"),
                  field<&VoiceJoinResponse::identity>("identity"), field<&VoiceJoinResponse::expires_at>("expiresAt"),
                  field<&VoiceJoinResponse::ice_servers>("iceServers"), field<&VoiceJoinResponse::grants>("grants"),
                  field<&VoiceJoinResponse::connection_id>("connectionId").defaulted());
  }
};

// One ICE candidate as it travels inside the media server's signalling messages. Written
// compactly with the keys in the order sdpMid, sdpMLineIndex, candidate.
struct IceCandidateJson {
  std::string sdp_mid;
  std::int32_t sdp_m_line_index = 0;
  std::string candidate;

  friend bool operator==(const IceCandidateJson&, const IceCandidateJson&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("IceCandidateJson", field<&IceCandidateJson::sdp_mid>("sdpMid"),
                  field<&IceCandidateJson::sdp_m_line_index>("sdpMLineIndex"),
                  field<&IceCandidateJson::candidate>("candidate"));
  }
};

struct RegionInfo {
  std::string url;

  friend bool operator==(const RegionInfo&, const RegionInfo&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("RegionInfo", field<&RegionInfo::url>("url"));
  }
};

struct RegionsResponse {
  std::vector<RegionInfo> regions;  // in the server's order

  friend bool operator==(const RegionsResponse&, const RegionsResponse&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("RegionsResponse", field<&RegionsResponse::regions>("regions"));
  }
};

// The candidate as the media server expects it: compact, keys in declaration order.
std::string ice_candidate_json(const IceCandidateJson& candidate);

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
