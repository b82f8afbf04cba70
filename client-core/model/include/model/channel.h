/*
 * Guild channel records and the JSON shape of each. A Channel carries an optional VoiceSettings
 * and a list of PermissionOverwrites, and each overwrite pairs an OverwriteTarget with allow and
 * deny Permissions. Each type states its own JSON mapping through json_enum, json_record or
 * json_tagged for the zun::json reader and writer. The records compare field by field through
 * defaulted equality.
 */
#pragma once
// A guild channel with its voice settings and permission overwrites.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/enumeration.h"
#include "base/json/record.h"
#include "base/json/tagged.h"
#include "model/permissions.h"
#include "model/snowflake.h"

namespace zun::model {

// Unknown is the catch-all: kinds a newer server adds read as Unknown.
enum class ChannelKind { Category, Text, Voice, Announcement, Unknown };

constexpr auto json_enum(ChannelKind) {
  // With catch_all, a kind text that is not in the table is read as Unknown instead of failing.
  // The text "unknown" itself maps there too.
  return zun::json::enumeration<ChannelKind>("ChannelKind",
                                             {
                                                 {ChannelKind::Category, "category"},
                                                 {ChannelKind::Text, "text"},
                                                 {ChannelKind::Voice, "voice"},
                                                 {ChannelKind::Announcement, "announcement"},
                                                 {ChannelKind::Unknown, "unknown"},
                                             })
      .catch_all(ChannelKind::Unknown);
}

enum class AudioProfile { Voice, HdVoice, Studio };

constexpr auto json_enum(AudioProfile) {
  // Unlike ChannelKind, this mapping has no catch-all, so only these three texts map to a value.
  return zun::json::enumeration<AudioProfile>("AudioProfile", {
                                                                  {AudioProfile::Voice, "voice"},
                                                                  {AudioProfile::HdVoice, "hdVoice"},
                                                                  {AudioProfile::Studio, "studio"},
                                                              });
}

struct VoiceSettings {
  std::optional<std::uint32_t> max_users;
  AudioProfile audio_profile{};
  std::uint32_t max_bitrate_kbps = 0;
  bool force_push_to_talk = false;

  friend bool operator==(const VoiceSettings&, const VoiceSettings&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    // Only forcePushToTalk is marked defaulted, so when its key is absent the member keeps its
    // initializer, false. The other three keys have no such marking.
    return record("VoiceSettings", field<&VoiceSettings::max_users>("maxUsers"),
                  field<&VoiceSettings::audio_profile>("audioProfile"),
                  field<&VoiceSettings::max_bitrate_kbps>("maxBitrateKbps"),
                  field<&VoiceSettings::force_push_to_talk>("forcePushToTalk").defaulted());
  }
};

// The tag of an overwrite target, in the order of the target's alternatives.
enum class OverwriteTargetKind { Role, Member };

constexpr auto json_enum(OverwriteTargetKind) {
  return zun::json::enumeration<OverwriteTargetKind>("OverwriteTargetKind", {
                                                                                {OverwriteTargetKind::Role, "role"},
                                                                                {OverwriteTargetKind::Member, "member"},
                                                                            });
}

// Whom an overwrite concerns: a role id, or the user id of a member (members have no id of
// their own). In JSON {"type": "role", "id": "5"}; the tag may also be {"role": null}.
struct OverwriteTarget {
  // Both alternatives have the same type, so only the index tells a role from a member. Build
  // values through role() or member(), which use in_place_index: a variant cannot be constructed
  // from a plain Snowflake when the type appears twice.
  std::variant<Snowflake, Snowflake> value;  // index = OverwriteTargetKind

  static OverwriteTarget role(Snowflake id) { return {std::variant<Snowflake, Snowflake>(std::in_place_index<0>, id)}; }
  static OverwriteTarget member(Snowflake id) {
    return {std::variant<Snowflake, Snowflake>(std::in_place_index<1>, id)};
  }
  // The cast depends on OverwriteTargetKind listing Role and Member in the same order as the
  // alternatives, so index 0 is Role and 1 is Member.
  OverwriteTargetKind kind() const { return static_cast<OverwriteTargetKind>(value.index()); }
  // Either alternative gives a Snowflake, so callers get the id without looking at the kind. For
  // member(7), kind() is Member and id() is 7.
  Snowflake id() const { return value.index() == 0 ? std::get<0>(value) : std::get<1>(value); }

  friend bool operator==(const OverwriteTarget&, const OverwriteTarget&) = default;

  static constexpr auto json_tagged() {
    // The tag texts are listed in alternative order, so "role" selects index 0 and "member" index
    // 1, which keeps kind() correct after reading.
    return zun::json::adjacently_tagged<&OverwriteTarget::value>("OverwriteTarget", "type", "id",
                                                                 {{"role"}, {"member"}})
        .tag_as_enumeration();
  }
};

struct PermissionOverwrite {
  OverwriteTarget target;
  Permissions allow{};
  Permissions deny{};

  friend bool operator==(const PermissionOverwrite&, const PermissionOverwrite&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("PermissionOverwrite", field<&PermissionOverwrite::target>("target"),
                  field<&PermissionOverwrite::allow>("allow"), field<&PermissionOverwrite::deny>("deny"));
  }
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

  static constexpr auto json_record() {
    using namespace zun::json;
    // Because permissionOverwrites is defaulted, a channel whose JSON lacks that key is read with
    // an empty list.
    return record("Channel", field<&Channel::id>("id"), field<&Channel::guild_id>("guildId"),
                  field<&Channel::kind>("kind"), field<&Channel::name>("name"), field<&Channel::parent_id>("parentId"),
                  field<&Channel::position>("position"), field<&Channel::topic>("topic"),
                  field<&Channel::voice>("voice"),
                  field<&Channel::permission_overwrites>("permissionOverwrites").defaulted());
  }
};

}  // namespace zun::model
