#pragma once
// The signed-in user's permissions in a guild and in its channels, computed from a guild
// snapshot's roles and the channels' permission overwrites.

#include <unordered_map>
#include <vector>

#include "model/channel.h"
#include "model/guild_snapshot.h"
#include "model/member.h"
#include "model/permissions.h"
#include "model/snowflake.h"

namespace zun::client_core {

// All 25 flags.
inline constexpr model::Permissions ALL_PERMISSIONS{0x1FFFFFF};
// What a channel's overwrites may grant or take away: VIEW_CHANNEL through MANAGE_ROLES
// and CREATE_INVITE; the guild-level flags pass through them unchanged.
inline constexpr model::Permissions OVERWRITABLE_PERMISSIONS{0x23FFFF};

// Built once per computation from one snapshot.
struct PermissionContext {
  // Every role of the guild but the everyone role (whose id is the guild's).
  std::unordered_map<model::Snowflake, model::Permissions> role_permissions;
  model::Snowflake guild_id;
  model::Snowflake owner_id;
  model::Permissions everyone;  // 0 when the guild has no everyone role

  explicit PermissionContext(const model::GuildSnapshot& snapshot);

  // The member's guild-wide permissions.
  model::Permissions base_permissions(const model::Member& member) const;
  // The member's effective permissions in the channel; 0 means it cannot view it.
  model::Permissions channel_permissions(const model::Member& member, const model::Channel& channel) const;
};

// The overwrite step of a channel's permissions over the base permissions `base`.
model::Permissions apply_overwrites(model::Permissions base, model::Snowflake guild_id, const model::Member& member,
                                    model::ChannelKind kind, const std::vector<model::PermissionOverwrite>& overwrites);

// Refreshes the snapshot's `permissions` and `channel_permissions` for the user, drops the
// channels the user cannot view and the voice states outside the remaining channels. A
// user without a member entry changes nothing.
void recompute_permissions(model::GuildSnapshot& snapshot, model::Snowflake user_id);

}  // namespace zun::client_core
