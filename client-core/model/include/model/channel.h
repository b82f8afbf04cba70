#pragma once
// A guild channel with its voice settings and permission overwrites.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/permissions.h"
#include "model/snowflake.h"

namespace zun::model {

// Unknown is the catch-all: kinds a newer server adds read as Unknown.
enum class ChannelKind { Category, Text, Voice, Announcement, Unknown };

enum class AudioProfile { Voice, HdVoice, Studio };

struct VoiceSettings {
  std::optional<std::uint32_t> max_users;
  AudioProfile audio_profile{};
  std::uint32_t max_bitrate_kbps = 0;
  bool force_push_to_talk = false;

  friend bool operator==(const VoiceSettings&, const VoiceSettings&) = default;
};

// The tag of an overwrite target, in declaration order.
enum class OverwriteTargetKind { Role, Member };

// Whom an overwrite concerns: a role id, or the user id of a member (members have no id of
// their own). Both variants carry one identifier, so the tag and the id sit side by side.
struct OverwriteTarget {
  OverwriteTargetKind kind{};
  Snowflake id{};

  friend bool operator==(const OverwriteTarget&, const OverwriteTarget&) = default;
};

struct PermissionOverwrite {
  OverwriteTarget target;
  Permissions allow{};
  Permissions deny{};

  friend bool operator==(const PermissionOverwrite&, const PermissionOverwrite&) = default;
};

// Nothing ties voice to kind: any channel may carry voice settings or none.
struct Channel {
  Snowflake id{};
  Snowflake guild_id{};
  ChannelKind kind{};
  std::string name;
  std::optional<Snowflake> parent_id;
  std::int32_t position = 0;
  std::optional<std::string> topic;
  std::optional<VoiceSettings> voice;
  std::vector<PermissionOverwrite> permission_overwrites;

  friend bool operator==(const Channel&, const Channel&) = default;
};

}  // namespace zun::model
