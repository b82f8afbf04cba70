/*
 * Holds the client's session state: the signed-in user, status, DMs, relationships and guild
 * snapshots. It also keeps a channel-to-guild index and the per-channel message caches built on
 * that index. Every path that replaces or removes guilds keeps the index and the caches in step,
 * dropping any cache whose channel is no longer indexed. Mutations that may leave the index stale
 * clear `index_exact_`, and reindex_channels rebuilds the index from the snapshots only when that
 * flag is false. Ids are hashed with a key drawn once per process.
 */
#include "client_core/store.h"

#include <algorithm>
#include <random>

namespace zun::client_core {
namespace {

// Two 32-bit draws from std::random_device make one 64-bit key: the first fills the high half and
// the second is XORed into the low half.
std::uint64_t draw_hash_key() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// Drawn once when the program starts, so ids can land in different buckets from one run to the
// next.
const std::uint64_t kHashKey = draw_hash_key();

}  // namespace

std::size_t IdHash::operator()(model::Snowflake id) const noexcept {
  // splitmix64 finaliser over the keyed id.
  std::uint64_t z = id.get() ^ kHashKey;
  z += 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return static_cast<std::size_t>(z ^ (z >> 31));
}

// A limit of 0 is raised to 1.
Store::Store(std::uint64_t message_limit)
    : message_limit_(static_cast<std::size_t>(std::max<std::uint64_t>(message_limit, 1))) {}

// Resets everything to the signed-out state. With no guilds the empty index is exact, so the flag
// goes back to true.
void Store::clear() {
  me_.reset();
  status_ = model::StatusSetting::Online;
  dms_.clear();
  relationships_.clear();
  guilds_.clear();
  channel_guilds_.clear();
  message_caches_.clear();
  index_exact_ = true;
}

void Store::apply_ready(model::User me, model::StatusSetting status, std::vector<model::DmChannel> dms,
                        std::vector<model::Relationship> relationships, std::vector<model::GuildSnapshot> guilds) {
  // Overwrites the whole session state. Guilds go through replace_guilds so the index and caches
  // follow.
  me_ = std::move(me);
  status_ = status;
  dms_ = std::move(dms);
  relationships_ = std::move(relationships);
  replace_guilds(std::move(guilds));
}

void Store::insert_guild(model::GuildSnapshot snapshot) {
  const model::Snowflake guild_id = snapshot.guild.id;
  // Channel moves between guilds are not tracked here, so the index is marked for a full rebuild.
  index_exact_ = false;
  std::vector<model::Snowflake> old_channels;
  if (auto it = guilds_.find(guild_id); it != guilds_.end()) {
    old_channels.reserve(it->second.channels.size());
    for (const auto& channel : it->second.channels) {
      old_channels.push_back(channel.id);
      // This guild's old channel entries are removed first, so channels it no longer has drop out
      // of the index.
      channel_guilds_.erase(channel.id);
    }
  }
  for (const auto& channel : snapshot.channels) channel_guilds_.insert_or_assign(channel.id, guild_id);
  guilds_.insert_or_assign(guild_id, std::move(snapshot));
  for (model::Snowflake channel_id : old_channels) {
    // A cache survives only if its channel is still indexed after the new snapshot, in this guild
    // or another.
    if (!channel_guilds_.contains(channel_id)) message_caches_.erase(channel_id);
  }
}

void Store::replace_guilds(std::vector<model::GuildSnapshot> snapshots) {
  guilds_.clear();
  channel_guilds_.clear();
  index_exact_ = false;
  for (auto& snapshot : snapshots) {
    const model::Snowflake guild_id = snapshot.guild.id;
    for (const auto& channel : snapshot.channels) channel_guilds_.insert_or_assign(channel.id, guild_id);
    guilds_.insert_or_assign(guild_id, std::move(snapshot));
  }
  // Runs after the whole index is rebuilt, so a cache is kept whenever any new snapshot still
  // lists its channel.
  drop_unindexed_caches();
}

void Store::remove_guild(model::Snowflake guild_id) {
  auto it = guilds_.find(guild_id);
  if (it == guilds_.end()) return;
  index_exact_ = false;
  for (const auto& channel : it->second.channels) {
    channel_guilds_.erase(channel.id);
    // The channel's cache goes with its index entry.
    message_caches_.erase(channel.id);
  }
  guilds_.erase(it);
}

std::optional<model::Snowflake> Store::guild_of_channel(model::Snowflake channel_id) const {
  auto it = channel_guilds_.find(channel_id);
  if (it == channel_guilds_.end()) return std::nullopt;
  return it->second;
}

void Store::reindex_channels() {
  // Nothing moved a channel since the last rebuild: the rebuild would give the same index
  // and drop no cache.
  if (index_exact_) return;
  channel_guilds_.clear();  // keeps the buckets
  for (const auto& [guild_id, snapshot] : guilds_) {
    for (const auto& channel : snapshot.channels) channel_guilds_.insert_or_assign(channel.id, guild_id);
  }
  // With no caches there is nothing to prune.
  if (!message_caches_.empty()) drop_unindexed_caches();
  index_exact_ = true;
}

void Store::drop_unindexed_caches() {
  std::erase_if(message_caches_, [&](const auto& entry) { return !channel_guilds_.contains(entry.first); });
}

void Store::upsert_dm(const model::DmChannel& channel, bool created) {
  auto it = std::find_if(dms_.begin(), dms_.end(), [&](const model::DmChannel& dm) { return dm.id == channel.id; });
  // A known DM that is not newly created is updated in place and keeps its position.
  if (it != dms_.end() && !created) {
    *it = channel;
    return;
  }
  // A new or re-created DM is moved to the front of the list.
  if (it != dms_.end()) dms_.erase(it);
  dms_.insert(dms_.begin(), channel);
}

model::GuildSnapshot* Store::find_guild(model::Snowflake guild_id) {
  auto it = guilds_.find(guild_id);
  // The pointer stays valid only until guilds_ is next changed.
  return it == guilds_.end() ? nullptr : &it->second;
}

std::vector<model::GuildSnapshot> Store::guilds() const {
  std::vector<model::GuildSnapshot> out;
  out.reserve(guilds_.size());
  for (const auto& [id, snapshot] : guilds_) out.push_back(snapshot);
  return out;
}

std::optional<model::GuildSnapshot> Store::guild(model::Snowflake guild_id) const {
  auto it = guilds_.find(guild_id);
  if (it == guilds_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<model::Snowflake, model::Snowflake>> Store::channel_index() const {
  std::vector<std::pair<model::Snowflake, model::Snowflake>> out(channel_guilds_.begin(), channel_guilds_.end());
  // Sorted, so callers get the same order whatever the map's iteration order is.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<model::Snowflake> Store::cached_channels() const {
  std::vector<model::Snowflake> out;
  out.reserve(message_caches_.size());
  for (const auto& [id, entry] : message_caches_) out.push_back(id);
  std::sort(out.begin(), out.end());
  return out;
}

// Returns a copy of the channel's cache, including its `complete` flag.
std::optional<ChannelMessages> Store::message_cache(model::Snowflake channel_id) const {
  auto it = message_caches_.find(channel_id);
  if (it == message_caches_.end()) return std::nullopt;
  return it->second;
}

}  // namespace zun::client_core
