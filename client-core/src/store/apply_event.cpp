// Store::apply: what each gateway event changes in the store.

#include <algorithm>

#include "client_core/channel_permissions.h"
#include "client_core/store.h"

namespace zun::client_core {
namespace {

// Merges the lambdas into one visitor whose overloads std::visit picks from.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Stable sort by (position, id) as signed and unsigned integers.
template <class T>
void sort_by_position(std::vector<T>& items) {
  if (items.size() < 2) return;
  // Ties on position keep id order: positions {1, 0, 1} with ids {9, 4, 3} sort to ids 4, 3, 9.
  std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) {
    if (a.position != b.position) return a.position < b.position;
    return a.id < b.id;
  });
}

}  // namespace

// Needs the current user; without me_, permissions are left untouched.
void Store::recompute(model::GuildSnapshot& snapshot) {
  if (!me_) return;
  const std::size_t channels = snapshot.channels.size();
  recompute_permissions(snapshot, me_->id);
  // recompute_permissions may drop channels, and a changed count marks channel_guilds_ as possibly
  // differing from a rebuild.
  if (snapshot.channels.size() != channels) index_exact_ = false;
}

// Dispatches each event kind to its handler. Typing starts, nudges and unknown events change
// nothing, and a status setting replaces status_ as a whole.
void Store::apply(const model::Event& event) {
  using namespace model;
  std::visit(Overloaded{
                 [&](const MessageCreateEvent& e) { cache_message(e.payload); },
                 [&](const MessageUpdateEvent& e) { apply_message_update(e.payload); },
                 [&](const MessageDeleteEvent& e) { apply_message_delete(e.payload); },
                 [&](const ChannelCreateEvent& e) { apply_channel(e.payload, false); },
                 [&](const ChannelUpdateEvent& e) { apply_channel(e.payload, true); },
                 [&](const ChannelDeleteEvent& e) { apply_channel_delete(e.payload); },
                 [&](const GuildMemberAddEvent& e) { apply_member_add(e.payload); },
                 [&](const GuildMemberRemoveEvent& e) { apply_member_remove(e.payload); },
                 [&](const GuildMemberUpdateEvent& e) { apply_member_update(e.payload); },
                 [&](const VoiceStateUpdateEvent& e) { apply_voice_state(e.payload); },
                 [&](const PresenceUpdateEvent& e) { apply_presence(e.payload); },
                 [&](const StatusSettingUpdateEvent& e) { status_ = e.payload; },
                 [&](const UserUpdateEvent& e) { apply_user_update(e.payload); },
                 [&](const TypingStartEvent&) {},
                 [&](const GuildCreateEvent& e) { insert_guild(e.payload); },
                 [&](const GuildUpdateEvent& e) { apply_guild_update(e.payload); },
                 [&](const GuildRoleCreateEvent& e) { apply_role(e.payload); },
                 [&](const GuildRoleUpdateEvent& e) { apply_role(e.payload); },
                 [&](const GuildRoleDeleteEvent& e) { apply_role_delete(e.payload); },
                 [&](const DmCreateEvent& e) { upsert_dm(e.payload, true); },
                 [&](const DmUpdateEvent& e) { upsert_dm(e.payload, false); },
                 [&](const DmDeleteEvent& e) {
                   // DMs are removed by channel id; an unknown id removes nothing.
                   std::erase_if(dms_, [&](const DmChannel& dm) { return dm.id == e.payload.id; });
                 },
                 [&](const RelationshipAddEvent& e) { apply_relationship_add(e.payload); },
                 [&](const RelationshipRemoveEvent& e) {
                   // Relationships are removed by the other user's id.
                   std::erase_if(relationships_, [&](const Relationship& r) { return r.user.id == e.payload.user_id; });
                 },
                 [&](const NudgeEvent&) {},
                 [&](const UnknownEvent&) {},
             },
             event);
}

void Store::apply_channel(const model::Channel& channel, bool update) {
  using model::Permissions;
  // A channel is placed into a known guild only once the current user is known; otherwise only the
  // reindex for updates below runs.
  model::GuildSnapshot* guild = me_ ? find_guild(channel.guild_id) : nullptr;
  if (guild) {
    const model::Snowflake me_id = me_->id;
    auto mine = std::find_if(guild->members.begin(), guild->members.end(),
                             [&](const model::GuildMember& m) { return m.user.id == me_id; });
    // Without the user's own member entry, p stays empty and the channel is kept with no
    // permission entry.
    std::optional<Permissions> p;
    if (mine != guild->members.end()) p = PermissionContext(*guild).channel_permissions(mine->member, channel);
    // The old permission entry is removed first, so at most one remains per channel after this
    // call.
    std::erase_if(guild->channel_permissions,
                  [&](const model::ChannelPermissions& cp) { return cp.channel_id == channel.id; });
    bool keep = true;
    if (p) {
      // A visible channel gets its new permissions stored; one without VIEW_CHANNEL is dropped
      // from the guild as if deleted.
      if (p->contains(Permissions::VIEW_CHANNEL)) {
        guild->channel_permissions.push_back(model::ChannelPermissions{channel.id, *p});
      } else {
        keep = false;
      }
    }
    if (keep) {
      auto existing = std::find_if(guild->channels.begin(), guild->channels.end(),
                                   [&](const model::Channel& c) { return c.id == channel.id; });
      if (existing != guild->channels.end()) {
        *existing = channel;
      } else {
        guild->channels.push_back(channel);
      }
      // Re-sorted after each insert or replace so that a changed position takes effect.
      sort_by_position(guild->channels);
      // Still what a rebuild gives, unless the id was indexed under another guild.
      auto [entry, inserted] = channel_guilds_.try_emplace(channel.id, guild->guild.id);
      if (!inserted && entry->second != guild->guild.id) {
        entry->second = guild->guild.id;
        index_exact_ = false;
      }
    } else {
      // A hidden channel also loses its voice states, index entry and message cache.
      index_exact_ = false;
      std::erase_if(guild->channels, [&](const model::Channel& c) { return c.id == channel.id; });
      std::erase_if(guild->voice_states,
                    [&](const model::VoiceState& v) { return v.channel_id == std::optional(channel.id); });
      channel_guilds_.erase(channel.id);
      message_caches_.erase(channel.id);
    }
  }
  // Updates always rebuild the channel index, even when the guild is unknown.
  if (update) reindex_channels();
}

void Store::apply_channel_delete(const model::ChannelDelete& deleted) {
  // Marked inexact first; the index entry and message cache are cleared even when the guild is not
  // stored.
  index_exact_ = false;
  if (auto* guild = find_guild(deleted.guild_id)) {
    std::erase_if(guild->channels, [&](const model::Channel& c) { return c.id == deleted.id; });
    std::erase_if(guild->channel_permissions,
                  [&](const model::ChannelPermissions& cp) { return cp.channel_id == deleted.id; });
    std::erase_if(guild->voice_states,
                  [&](const model::VoiceState& v) { return v.channel_id == std::optional(deleted.id); });
  }
  channel_guilds_.erase(deleted.id);
  message_caches_.erase(deleted.id);
}

void Store::apply_member_add(const model::GuildMemberAdd& added) {
  auto* guild = find_guild(added.member.guild_id);
  if (!guild) return;
  model::GuildMember entry{added.member, added.user};
  // Upsert by user id: a repeated add replaces the stored member and user rather than adding a
  // second entry.
  auto existing = std::find_if(guild->members.begin(), guild->members.end(),
                               [&](const model::GuildMember& m) { return m.user.id == added.user.id; });
  if (existing != guild->members.end()) {
    *existing = std::move(entry);
  } else {
    guild->members.push_back(std::move(entry));
  }
}

void Store::apply_member_remove(const model::GuildMemberRemove& removed) {
  // Removing the current user drops the whole guild, not just one member.
  if (me_ && removed.user_id == me_->id) {
    remove_guild(removed.guild_id);
    return;
  }
  auto* guild = find_guild(removed.guild_id);
  if (!guild) return;
  std::erase_if(guild->members, [&](const model::GuildMember& m) { return m.user.id == removed.user_id; });
  // The removed member's voice state goes too.
  std::erase_if(guild->voice_states, [&](const model::VoiceState& v) { return v.user_id == removed.user_id; });
}

void Store::apply_member_update(const model::Member& member) {
  if (auto* guild = find_guild(member.guild_id)) {
    auto existing = std::find_if(guild->members.begin(), guild->members.end(),
                                 [&](const model::GuildMember& m) { return m.user.id == member.user_id; });
    // Only an existing member is updated; an update for an unknown member is not inserted.
    if (existing != guild->members.end()) existing->member = member;
    // A change to the user's own member record can change permissions, so they are recomputed.
    if (me_ && member.user_id == me_->id) recompute(*guild);
  }
  reindex_channels();
}

void Store::apply_voice_state(const model::VoiceState& state) {
  auto* guild = find_guild(state.guild_id);
  if (!guild) return;
  // One voice state per user per guild: a user in channel 5 who moves to 6 ends with one state for
  // 6, and a state with no channel leaves none.
  std::erase_if(guild->voice_states, [&](const model::VoiceState& v) { return v.user_id == state.user_id; });
  if (state.channel_id) guild->voice_states.push_back(state);
}

void Store::apply_presence(const model::PresenceUpdate& presence) {
  for (auto& relationship : relationships_) {
    // Only a relationship that already has a presence is updated, and the search stops at the
    // first entry for the user.
    if (relationship.user.id != presence.user_id || !relationship.presence) continue;
    auto& stored = *relationship.presence;
    // Equal versions apply; only a strictly newer stored one wins.
    if (stored.version <= presence.version) {
      stored.platforms = presence.platforms;
      stored.user_id = presence.user_id;
      stored.version = presence.version;
      stored.status = presence.status;
    }
    return;
  }
}

void Store::apply_user_update(const model::User& user) {
  // The new user record is copied to me_, to each guild member entry and to each relationship with
  // that id.
  if (me_ && me_->id == user.id) me_ = user;
  for (auto& [id, snapshot] : guilds_) {
    for (auto& member : snapshot.members) {
      if (member.user.id == user.id) member.user = user;
    }
  }
  for (auto& relationship : relationships_) {
    if (relationship.user.id == user.id) relationship.user = user;
  }
}

void Store::apply_guild_update(const model::Guild& guild) {
  // Only the guild record is replaced; channels, members and roles stay as they were, and an
  // unknown guild is ignored.
  if (auto* snapshot = find_guild(guild.id)) snapshot->guild = guild;
}

void Store::apply_role(const model::Role& role) {
  if (auto* guild = find_guild(role.guild_id)) {
    auto existing =
        std::find_if(guild->roles.begin(), guild->roles.end(), [&](const model::Role& r) { return r.id == role.id; });
    if (existing != guild->roles.end()) {
      *existing = role;
    } else {
      guild->roles.push_back(role);
    }
    // Roles are kept sorted by position, then permissions are recomputed because a role's rights
    // may have changed.
    sort_by_position(guild->roles);
    recompute(*guild);
  }
  // The channel index is rebuilt even when the guild is unknown.
  reindex_channels();
}

void Store::apply_role_delete(const model::GuildRoleDelete& deleted) {
  if (auto* guild = find_guild(deleted.guild_id)) {
    std::erase_if(guild->roles, [&](const model::Role& r) { return r.id == deleted.role_id; });
    // The deleted id is also stripped from every member's role list before permissions are
    // recomputed.
    for (auto& member : guild->members) std::erase(member.member.role_ids, deleted.role_id);
    recompute(*guild);
  }
  reindex_channels();
}

void Store::apply_relationship_add(const model::Relationship& relationship) {
  // Upsert by user id, so a repeated add replaces the stored relationship.
  auto existing = std::find_if(relationships_.begin(), relationships_.end(),
                               [&](const model::Relationship& r) { return r.user.id == relationship.user.id; });
  if (existing != relationships_.end()) {
    *existing = relationship;
  } else {
    relationships_.push_back(relationship);
  }
}

}  // namespace zun::client_core
