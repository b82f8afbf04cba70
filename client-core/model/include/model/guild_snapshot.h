#pragma once
// The whole state of one guild as the service delivers it, for the signed-in user.

#include <cstdint>
#include <vector>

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
};

}  // namespace zun::model
