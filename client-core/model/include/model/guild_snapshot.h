/*
 * Gathers everything the service sends about one guild into one record, read and written as JSON
 * through its json_record table, which maps camelCase keys onto snake_case members.
 * ChannelPermissions is the element type of the per-channel permission list. It pairs a channel id
 * with a permission set. Equality on both types is member-wise, so two snapshots are equal only
 * when every list holds equal elements in the same order.
 */
#pragma once
// The whole state of one guild as the service delivers it, for the signed-in user.

#include <cstdint>
#include <vector>

#include "base/json/record.h"
#include "model/channel.h"
#include "model/guild.h"
#include "model/member.h"
#include "model/permissions.h"
#include "model/presence.h"
#include "model/role.h"
#include "model/snowflake.h"
#include "model/voice_state.h"

namespace zun::model {

// The signed-in user's permission set in one channel.
struct ChannelPermissions {
  Snowflake channel_id{};
  Permissions permissions{};

  friend bool operator==(const ChannelPermissions&, const ChannelPermissions&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    // Neither key is marked defaulted, unlike the last two keys of GuildSnapshot below.
    return record("ChannelPermissions", field<&ChannelPermissions::channel_id>("channelId"),
                  field<&ChannelPermissions::permissions>("permissions"));
  }
};

// No cross-checks between the lists: they are kept as received.
struct GuildSnapshot {
  Guild guild;
  std::vector<Channel> channels;
  std::vector<Role> roles;
  std::vector<GuildMember> members;
  std::vector<VoiceState> voice_states;
  Permissions permissions{};
  std::vector<ChannelPermissions> channel_permissions;
  std::vector<PresenceUpdate> presences;
  std::uint64_t presence_version = 0;

  friend bool operator==(const GuildSnapshot&, const GuildSnapshot&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    // Only presences and presenceVersion are marked defaulted, so a snapshot without them reads as
    // an empty list and version 0.
    return record("GuildSnapshot", field<&GuildSnapshot::guild>("guild"), field<&GuildSnapshot::channels>("channels"),
                  field<&GuildSnapshot::roles>("roles"), field<&GuildSnapshot::members>("members"),
                  field<&GuildSnapshot::voice_states>("voiceStates"), field<&GuildSnapshot::permissions>("permissions"),
                  field<&GuildSnapshot::channel_permissions>("channelPermissions"),
                  field<&GuildSnapshot::presences>("presences").defaulted(),
                  field<&GuildSnapshot::presence_version>("presenceVersion").defaulted());
  }
};

}  // namespace zun::model
