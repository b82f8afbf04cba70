#pragma once
// The client core's in-memory picture of what the signed-in user can see: the user and
// the chosen status, direct-message channels, relationships, one snapshot per guild, the
// channel-to-guild index and the message caches of guild channels.
//
// A plain value guarded by its owner's mutex: it performs no I/O, takes no lock, never
// fails and raises no events. It keeps its own copies of what it is given and hands out
// copies only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client_core/message_cache.h"
#include "model/dm_channel.h"
#include "model/gateway_event.h"
#include "model/guild_snapshot.h"
#include "model/message.h"
#include "model/presence.h"
#include "model/relationship.h"
#include "model/snowflake.h"
#include "model/user.h"

namespace zun::client_core {

// Ids hashed with a key drawn once per process, so that bucket collisions cannot be
// planned from outside.
struct IdHash {
  std::size_t operator()(model::Snowflake id) const noexcept;
};

class Store {
 public:
  // Keeps at most `message_limit` messages per channel; a limit of 0 counts as 1.
  explicit Store(std::uint64_t message_limit);

  // Forgets everything of the signed-in user; the message limit stays.
  void clear();

  // The signed-in user as a new session starts, before its Ready.
  void set_me(std::optional<model::User> me) { me_ = std::move(me); }

  // Ready: the user, the status, the DM and relationship lists, then all guilds at once.
  void apply_ready(model::User me, model::StatusSetting status, std::vector<model::DmChannel> dms,
                   std::vector<model::Relationship> relationships, std::vector<model::GuildSnapshot> guilds);

  // Inserts a guild or replaces the one with the same id. Caches of channels that the new
  // snapshot still holds survive; those of channels it dropped go.
  void insert_guild(model::GuildSnapshot snapshot);
  // Replaces all guilds at once; a guild id listed twice keeps the later snapshot.
  void replace_guilds(std::vector<model::GuildSnapshot> snapshots);
  // Removes a guild with its index entries and caches; an unknown id changes nothing.
  void remove_guild(model::Snowflake guild_id);
  std::optional<model::Snowflake> guild_of_channel(model::Snowflake channel_id) const;
  // Rebuilds the channel index from the snapshots and drops caches of unindexed channels.
  void reindex_channels();
  // A created channel moves to the front; an update keeps its place; a new one goes first.
  void upsert_dm(const model::DmChannel& channel, bool created);

  // Applies one gateway event; misses make the event a no-op. The event is left intact.
  void apply(const model::Event& event);

  // Message cache. Entries exist only for indexed (guild) channels.
  void ensure_message_cache(model::Snowflake channel_id);
  // Copies of cached messages ascending by id, or nullopt when the server must be asked.
  std::optional<std::vector<model::Message>> cached_messages(model::Snowflake channel_id,
                                                             std::optional<model::Snowflake> before,
                                                             std::size_t limit) const;
  // Merges a page the server returned for a request (channel, before, limit).
  void store_message_page(model::Snowflake channel_id, std::optional<model::Snowflake> before, std::size_t limit,
                          const std::vector<model::Message>& page);
  // True when the message was new to its channel's entry; false when it replaced one or
  // the channel has no entry.
  bool cache_message(model::Message message);
  void drop_message_cache(model::Snowflake channel_id);

  // Reads: copies, never references into the store.
  std::optional<model::User> me() const { return me_; }
  std::optional<model::Snowflake> me_id() const { return me_ ? std::optional(me_->id) : std::nullopt; }
  model::StatusSetting status() const { return status_; }
  std::vector<model::DmChannel> dms() const { return dms_; }
  std::vector<model::Relationship> relationships() const { return relationships_; }
  // Ascending by guild id.
  std::vector<model::GuildSnapshot> guilds() const;
  std::optional<model::GuildSnapshot> guild(model::Snowflake guild_id) const;
  std::size_t guild_count() const { return guilds_.size(); }
  std::size_t message_limit() const { return message_limit_; }
  // The channel index as (channel, guild) pairs ascending by channel id.
  std::vector<std::pair<model::Snowflake, model::Snowflake>> channel_index() const;
  // Channels with a cache entry, ascending.
  std::vector<model::Snowflake> cached_channels() const;
  std::optional<ChannelMessages> message_cache(model::Snowflake channel_id) const;

 private:
  model::GuildSnapshot* find_guild(model::Snowflake guild_id);
  void trim(ChannelMessages& entry) const;
  void recompute(model::GuildSnapshot& snapshot);
  void drop_unindexed_caches();

  void apply_channel(const model::Channel& channel, bool update);
  void apply_channel_delete(const model::ChannelDelete& deleted);
  void apply_member_add(const model::GuildMemberAdd& added);
  void apply_member_remove(const model::GuildMemberRemove& removed);
  void apply_member_update(const model::Member& member);
  void apply_voice_state(const model::VoiceState& state);
  void apply_presence(const model::PresenceUpdate& presence);
  void apply_user_update(const model::User& user);
  void apply_guild_update(const model::Guild& guild);
  void apply_role(const model::Role& role);
  void apply_role_delete(const model::GuildRoleDelete& deleted);
  void apply_relationship_add(const model::Relationship& relationship);
  void apply_message_update(const model::Message& message);
  void apply_message_delete(const model::MessageDelete& deleted);

  std::vector<model::DmChannel> dms_;
  std::vector<model::Relationship> relationships_;
  std::optional<model::User> me_;
  std::unordered_map<model::Snowflake, model::Snowflake, IdHash> channel_guilds_;
  std::unordered_map<model::Snowflake, ChannelMessages, IdHash> message_caches_;
  std::map<model::Snowflake, model::GuildSnapshot> guilds_;
  std::size_t message_limit_;
  model::StatusSetting status_ = model::StatusSetting::Online;
  // True while channel_guilds_ is exactly what a rebuild from the snapshots would give
  // (and so holds every cached channel): reindexing then has nothing to change.
  bool index_exact_ = true;
};

}  // namespace zun::client_core
