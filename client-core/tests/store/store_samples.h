/*
 * Builds model records from plain integer ids with predictable defaults, and reads a Store back as
 * id lists or as one text dump. The builders nest: guild() uses channel(), role() and
 * guild_member(), which uses member() and user(), so a guild snapshot comes out consistent with
 * the single records tests build by hand. The readers use only the Store's const accessors, so
 * calling them never changes the state being compared.
 */
#pragma once
// Small record builders for the store's tests.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "client_core/store.h"

namespace zun::client_core::samples {

using namespace model;

inline Snowflake id(std::uint64_t v) { return Snowflake(v); }

// An empty name is replaced by "user" plus the id, so user(7) is named "user7" and no user can be
// built with an empty name.
inline User user(std::uint64_t uid, std::string name = "") {
  User u;
  u.id = Snowflake(uid);
  u.username = name.empty() ? "user" + std::to_string(uid) : std::move(name);
  return u;
}

inline Channel channel(std::uint64_t cid, std::uint64_t gid, std::int32_t position = 0,
                       ChannelKind kind = ChannelKind::Text, std::vector<PermissionOverwrite> overwrites = {}) {
  Channel c;
  c.id = Snowflake(cid);
  c.guild_id = Snowflake(gid);
  c.kind = kind;
  // Names follow the id, so channel 301 is "c301".
  c.name = "c" + std::to_string(cid);
  c.position = position;
  c.permission_overwrites = std::move(overwrites);
  return c;
}

inline Role role(std::uint64_t rid, std::uint64_t gid, std::uint64_t permissions, std::int32_t position = 1) {
  // Aggregate initialisation, so the argument order must follow Role's member order.
  return Role{Snowflake(rid), Snowflake(gid), "r" + std::to_string(rid), 0, position, Permissions(permissions),
              false,          false};
}

inline Member member(std::uint64_t uid, std::uint64_t gid, std::vector<std::uint64_t> roles = {}) {
  Member m;
  m.user_id = Snowflake(uid);
  m.guild_id = Snowflake(gid);
  for (auto r : roles) m.role_ids.push_back(Snowflake(r));
  // A fixed join time keeps members built twice equal.
  m.joined_at = Timestamp(1);
  return m;
}

inline GuildMember guild_member(std::uint64_t uid, std::uint64_t gid, std::vector<std::uint64_t> roles = {}) {
  return GuildMember{member(uid, gid, std::move(roles)), user(uid)};
}

inline PermissionOverwrite role_overwrite(std::uint64_t rid, std::uint64_t allow, std::uint64_t deny) {
  return PermissionOverwrite{OverwriteTarget::role(Snowflake(rid)), Permissions(allow), Permissions(deny)};
}

inline PermissionOverwrite member_overwrite(std::uint64_t uid, std::uint64_t allow, std::uint64_t deny) {
  return PermissionOverwrite{OverwriteTarget::member(Snowflake(uid)), Permissions(allow), Permissions(deny)};
}

inline VoiceState voice_state(std::uint64_t uid, std::uint64_t gid, std::optional<std::uint64_t> cid) {
  VoiceState v;
  v.user_id = Snowflake(uid);
  v.guild_id = Snowflake(gid);
  // With no channel id, channel_id keeps its default.
  if (cid) v.channel_id = Snowflake(*cid);
  return v;
}

// A guild owned by `owner` whose everyone role grants `everyone`, with the given text
// channels (ids) and members (user ids, no roles).
inline GuildSnapshot guild(std::uint64_t gid, std::vector<std::uint64_t> channel_ids,
                           std::vector<std::uint64_t> member_ids = {}, std::uint64_t owner = 999,
                           std::uint64_t everyone = 0x1) {
  GuildSnapshot g;
  g.guild.id = Snowflake(gid);
  g.guild.name = "g" + std::to_string(gid);
  g.guild.owner_id = Snowflake(owner);
  // The everyone role takes the guild's own id and position 0.
  g.roles.push_back(role(gid, gid, everyone, 0));
  std::int32_t position = 0;
  // Positions count up in list order, so guild(2, {201, 200}) puts 201 at 0 and 200 at 1, and each
  // channel's permissions equal the everyone grant.
  for (auto cid : channel_ids) {
    g.channels.push_back(channel(cid, gid, position++));
    g.channel_permissions.push_back(ChannelPermissions{Snowflake(cid), Permissions(everyone)});
  }
  for (auto uid : member_ids) g.members.push_back(guild_member(uid, gid));
  // The guild-level permissions also equal the everyone grant.
  g.permissions = Permissions(everyone);
  return g;
}

inline Message message(std::uint64_t mid, std::uint64_t cid, std::string content = "") {
  Message m;
  m.id = Snowflake(mid);
  m.channel_id = Snowflake(cid);
  m.author_id = Snowflake(1);
  // Content defaults to "m" plus the id, so message 5 reads "m5".
  m.content = content.empty() ? "m" + std::to_string(mid) : std::move(content);
  return m;
}

inline std::vector<std::uint64_t> ids_of(const std::vector<Message>& messages) {
  std::vector<std::uint64_t> out;
  for (const auto& m : messages) out.push_back(m.id.get());
  return out;
}

inline std::vector<std::uint64_t> cached_ids(const Store& store, std::uint64_t cid) {
  auto entry = store.message_cache(Snowflake(cid));
  // With no cache this returns an empty list, so a missing cache and an empty cache read the same.
  if (!entry) return {};
  // Copies the messages into a vector because ids_of takes one.
  return ids_of(std::vector<Message>(entry->messages.begin(), entry->messages.end()));
}

inline std::vector<std::uint64_t> indexed_channels(const Store& store) {
  std::vector<std::uint64_t> out;
  for (const auto& [c, g] : store.channel_index()) out.push_back(c.get());
  return out;
}

inline std::vector<std::uint64_t> cached_channel_ids(const Store& store) {
  std::vector<std::uint64_t> out;
  for (auto c : store.cached_channels()) out.push_back(c.get());
  return out;
}

}  // namespace zun::client_core::samples

namespace zun::client_core::samples {

// Everything the store holds, as text, for before/after comparisons.
inline std::string state_text(const Store& store) {
  std::string out;
  out += json::debug_string(store.me()) + "\n";
  out += json::to_string(store.status()).value() + "\n";
  out += json::to_string(store.dms()).value() + "\n";
  out += json::to_string(store.relationships()).value() + "\n";
  out += json::to_string(store.guilds()).value() + "\n";
  // The index is written in its iteration order, so two dumps match only if that order matches as
  // well.
  for (const auto& [c, g] : store.channel_index())
    out += std::to_string(c.get()) + "->" + std::to_string(g.get()) + " ";
  out += "\n";
  for (auto c : store.cached_channels()) {
    auto entry = store.message_cache(c);
    // A "*" after the channel id marks a cache flagged complete.
    out += std::to_string(c.get()) + (entry->complete ? "*" : "") + ":";
    for (const auto& m : entry->messages) out += json::to_string(m).value();
    out += "\n";
  }
  return out;
}

}  // namespace zun::client_core::samples
