/*
 * Works out a member's permissions in a guild, and in each of that guild's channels, from a guild
 * snapshot. PermissionContext is built once per snapshot. It keeps the grants of the role whose id
 * equals the guild id apart from a map of every other role's grants. base_permissions folds the
 * member's roles over those grants. channel_permissions then passes that result, with the
 * channel's overwrites, to apply_overwrites. recompute_permissions drives both for one user: it
 * rewrites the snapshot's guild permissions and its per-channel list, and it prunes both the
 * channels the user cannot view and the voice states left without a kept channel.
 */
#include "client_core/channel_permissions.h"

#include <algorithm>

namespace zun::client_core {

using model::Permissions;

PermissionContext::PermissionContext(const model::GuildSnapshot& snapshot)
    : guild_id(snapshot.guild.id), owner_id(snapshot.guild.owner_id) {
  // Sized for every role in the snapshot, including the ones the loop below skips.
  role_permissions.reserve(snapshot.roles.size());
  for (const auto& role : snapshot.roles) {
    // Roles that belong to another guild contribute nothing.
    if (role.guild_id != guild_id) continue;
    // The role whose id equals the guild id is held apart in `everyone`. Every member starts from
    // it, whether or not their role list names it.
    if (role.id == guild_id) {
      everyone = role.permissions;
    } else {
      // If two roles share an id, the later one's grants replace the earlier one's.
      role_permissions.insert_or_assign(role.id, role.permissions);
    }
  }
}

Permissions PermissionContext::base_permissions(const model::Member& member) const {
  // A member record from another guild yields an empty set.
  if (member.guild_id != guild_id) return Permissions{};
  // The owner gets everything, whatever roles they hold.
  if (member.user_id == owner_id) return ALL_PERMISSIONS;
  Permissions result = everyone;
  for (model::Snowflake role_id : member.role_ids) {
    // A role id the member lists but the context does not know adds nothing.
    if (auto it = role_permissions.find(role_id); it != role_permissions.end()) result |= it->second;
  }
  // The check runs after the union, so ADMINISTRATOR from any single role promotes the result to
  // ALL_PERMISSIONS.
  if (result.contains(Permissions::ADMINISTRATOR)) return ALL_PERMISSIONS;
  return result;
}

Permissions PermissionContext::channel_permissions(const model::Member& member, const model::Channel& channel) const {
  // A membership of another guild gets nothing here, whatever the overwrites grant.
  if (channel.guild_id != guild_id || member.guild_id != guild_id) return Permissions{};
  // The base is computed first, so an administrator returns early in apply_overwrites before any
  // overwrite is read.
  return apply_overwrites(base_permissions(member), guild_id, member, channel.kind, channel.permission_overwrites);
}

Permissions apply_overwrites(Permissions base, model::Snowflake guild_id, const model::Member& member,
                             model::ChannelKind kind, const std::vector<model::PermissionOverwrite>& overwrites) {
  // Overwrites never take anything away from an administrator.
  if (base.contains(Permissions::ADMINISTRATOR)) return ALL_PERMISSIONS;
  Permissions p = base;
  if (!overwrites.empty()) {
    // Only bits inside OVERWRITABLE_PERMISSIONS can be changed by any overwrite.
    const Permissions mask = OVERWRITABLE_PERMISSIONS;
    Permissions deny_e, allow_e, deny_r, allow_r, deny_m, allow_m;
    auto add = [&](const model::PermissionOverwrite& o, Permissions& deny, Permissions& allow) {
      deny |= o.deny & mask;
      // Within one overwrite, a bit that is both allowed and denied counts as denied.
      allow |= o.allow & ~o.deny & mask;
    };
    // Overwrites are sorted into three tiers: the guild-id role, the member's own roles (all of
    // them merged), and the member. Overwrites for other roles or other users are ignored.
    for (const auto& o : overwrites) {
      const model::Snowflake id = o.target.id();
      if (o.target.kind() == model::OverwriteTargetKind::Role) {
        if (id == guild_id) {
          add(o, deny_e, allow_e);
        } else if (std::find(member.role_ids.begin(), member.role_ids.end(), id) != member.role_ids.end()) {
          add(o, deny_r, allow_r);
        }
      } else if (id == member.user_id) {
        add(o, deny_m, allow_m);
      }
    }
    // Tiers apply in order, and each later tier's deny and then allow win over earlier ones.
    // Example: the base has VIEW_CHANNEL, the guild-id role's overwrite denies it, and one of the
    // member's roles allows it, so VIEW_CHANNEL is back after the role tier.
    p = (((((p & ~deny_e) | allow_e) & ~deny_r) | allow_r) & ~deny_m) | allow_m;
  }
  // Without VIEW_CHANNEL the member gets nothing at all here; recompute_permissions relies on this
  // to drop the channel.
  if (!p.contains(Permissions::VIEW_CHANNEL)) return Permissions{};
  // Losing SEND_MESSAGES also clears a fixed set of further bits.
  if (!p.contains(Permissions::SEND_MESSAGES)) p &= ~Permissions(0x5A);
  // In a voice channel, missing CONNECT clears another fixed set of bits.
  if (kind == model::ChannelKind::Voice && !p.contains(Permissions::CONNECT)) p &= ~Permissions(0xFF00);
  return p;
}

void recompute_permissions(model::GuildSnapshot& snapshot, model::Snowflake user_id) {
  auto entry = std::find_if(snapshot.members.begin(), snapshot.members.end(),
                            [&](const model::GuildMember& m) { return m.user.id == user_id; });
  // A user who is not among the snapshot's members leaves the snapshot untouched.
  if (entry == snapshot.members.end()) return;
  const model::Member member = entry->member;
  // One context serves every channel, so the roles are read only once.
  const PermissionContext context(snapshot);
  snapshot.permissions = context.base_permissions(member);
  std::vector<model::ChannelPermissions> kept;
  kept.reserve(snapshot.channels.size());
  // erase_if visits channels in order, so `kept` lists the surviving channels in the same order as
  // snapshot.channels.
  std::erase_if(snapshot.channels, [&](const model::Channel& channel) {
    const Permissions p = context.channel_permissions(member, channel);
    if (!p.contains(Permissions::VIEW_CHANNEL)) return true;
    kept.push_back(model::ChannelPermissions{channel.id, p});
    return false;
  });
  snapshot.channel_permissions = std::move(kept);
  // This runs after the channel pruning: a voice state with no channel, or whose channel was just
  // removed, is dropped.
  std::erase_if(snapshot.voice_states, [&](const model::VoiceState& state) {
    if (!state.channel_id) return true;
    return std::none_of(snapshot.channels.begin(), snapshot.channels.end(),
                        [&](const model::Channel& c) { return c.id == *state.channel_id; });
  });
}

}  // namespace zun::client_core
