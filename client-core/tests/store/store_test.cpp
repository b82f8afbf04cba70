// The store's own operations: guild insert, replace and remove with the channel index
// and message caches, direct-message order, clearing.

#include <gtest/gtest.h>

#include "store_samples.h"

namespace zun::client_core {
namespace {

using namespace samples;
using V = std::vector<std::uint64_t>;

// A signed-in store holding guilds 10 (channels 11, 12) and 20 (channel 21), with an
// open cache of one message in every channel.
Store filled_store() {
  // Limit of 200 messages per cache; apply_ready signs in user 1 as Idle with one DM and one
  // relationship, which later tests expect to survive or vanish.
  Store store(200);
  store.apply_ready(user(1), StatusSetting::Idle, {DmChannel{id(50)}}, {Relationship{user(2)}},
                    {guild(10, {11, 12}, {1}), guild(20, {21}, {1})});
  // Each cache is opened before its message goes in; message ids are channel × 100, so channel 12
  // holds 1200.
  for (std::uint64_t c : {11, 12, 21}) {
    store.ensure_message_cache(id(c));
    store.cache_message(message(c * 100, c));
  }
  return store;
}

TEST(StoreTest, AFreshStoreIsEmpty) {
  Store store(200);
  EXPECT_FALSE(store.me());
  EXPECT_FALSE(store.me_id());
  EXPECT_EQ(store.status(), StatusSetting::Online);
  EXPECT_EQ(store.guild_count(), 0u);
  for (std::uint64_t c : {0ULL, 1ULL, 18446744073709551615ULL}) EXPECT_FALSE(store.guild_of_channel(id(c)));
  EXPECT_EQ(store.message_limit(), 200u);
}

// A limit of 0 is raised to 1: after messages 1 and 2, only the newer, 2, remains.
TEST(StoreTest, ALimitOfZeroKeepsOneMessage) {
  Store store(0);
  EXPECT_EQ(store.message_limit(), 1u);
  store.insert_guild(guild(10, {11}));
  store.ensure_message_cache(id(11));
  EXPECT_TRUE(store.cache_message(message(1, 11)));
  EXPECT_TRUE(store.cache_message(message(2, 11)));
  EXPECT_EQ(cached_ids(store, 11), V({2}));
}

// Guild 10 moves from {11, 12} to {12, 13}: 11 loses its index entry and cache, 12 keeps 1200, and
// 13 is indexed with no cache, since none was opened.
TEST(StoreTest, ReinsertingAGuildDropsOnlyTheCachesOfChannelsItNoLongerHolds) {
  Store store = filled_store();
  GuildSnapshot again = guild(10, {12, 13});
  store.insert_guild(again);
  EXPECT_EQ(indexed_channels(store), V({12, 13, 21}));
  EXPECT_EQ(cached_channel_ids(store), V({12, 21}));
  EXPECT_EQ(cached_ids(store, 12), V({1200}));
  EXPECT_EQ(store.guild_of_channel(id(13)), id(10));
  EXPECT_EQ(store.guild(id(10))->channels, again.channels);
}

// Inserting indexes channel 31 but opens no cache for it.
TEST(StoreTest, InsertingANewGuildDropsNoCache) {
  Store store = filled_store();
  store.insert_guild(guild(30, {31}));
  EXPECT_EQ(indexed_channels(store), V({11, 12, 21, 31}));
  EXPECT_EQ(cached_channel_ids(store), V({11, 12, 21}));
}

// Only guild state goes: user, Idle status, DM and relationship all stay.
TEST(StoreTest, ReplacingWithNoGuildsEmptiesGuildsIndexAndCachesOnly) {
  Store store = filled_store();
  store.replace_guilds({});
  EXPECT_EQ(store.guild_count(), 0u);
  EXPECT_TRUE(store.channel_index().empty());
  EXPECT_TRUE(store.cached_channels().empty());
  EXPECT_EQ(store.me(), user(1));
  EXPECT_EQ(store.me_id(), id(1));
  EXPECT_EQ(store.status(), StatusSetting::Idle);
  EXPECT_EQ(store.dms().size(), 1u);
  EXPECT_EQ(store.relationships().size(), 1u);
}

// Channel 11, in no listed guild, loses its cache; 12 and 21 keep theirs and the new 22 gets none.
TEST(StoreTest, ReplacingKeepsCachesOfChannelsStillIndexed) {
  Store store = filled_store();
  store.replace_guilds({guild(20, {21, 22}), guild(10, {12})});
  EXPECT_EQ(indexed_channels(store), V({12, 21, 22}));
  EXPECT_EQ(cached_channel_ids(store), V({12, 21}));
}

// The later {12, 13} snapshot wins, yet channel 11 from the first listing stays in the index.
TEST(StoreTest, AGuildListedTwiceKeepsTheLaterSnapshotAndTheEarlierIndexEntries) {
  Store store(200);
  store.replace_guilds({guild(10, {11, 12}), guild(10, {12, 13})});
  ASSERT_EQ(store.guild_count(), 1u);
  EXPECT_EQ(store.guild(id(10))->channels.size(), 2u);
  EXPECT_EQ(store.guild(id(10))->channels[0].id, id(12));
  EXPECT_EQ(indexed_channels(store), V({11, 12, 13}));
}

TEST(StoreTest, RemovingAGuild) {
  Store store = filled_store();
  // An unknown guild id changes neither index nor caches.
  store.remove_guild(id(99));
  EXPECT_EQ(indexed_channels(store), V({11, 12, 21}));
  EXPECT_EQ(cached_channel_ids(store), V({11, 12, 21}));
  store.remove_guild(id(10));
  EXPECT_EQ(store.guild_count(), 1u);
  EXPECT_EQ(indexed_channels(store), V({21}));
  EXPECT_EQ(cached_channel_ids(store), V({21}));
  EXPECT_FALSE(store.guild_of_channel(id(11)));
}

TEST(StoreTest, ReindexingFollowsTheSnapshots) {
  Store store = filled_store();
  // The same channel id in two guilds ends with the higher guild id.
  store.insert_guild(guild(5, {21}));
  // Rebuilding maps channel 21 to guild 20, not 5, and leaves every cache in place.
  store.reindex_channels();
  EXPECT_EQ(store.guild_of_channel(id(21)), id(20));
  EXPECT_EQ(cached_channel_ids(store), V({11, 12, 21}));
}

TEST(StoreTest, UpsertDmOrder) {
  struct Case {
    const char* name;
    std::uint64_t channel;
    bool created;
    V want;
  };
  // Created moves an existing DM to the front, an update keeps its place, and an unknown id lands
  // at the front whatever the flag; each case starts from DMs 1 to 4.
  const Case cases[] = {
      {"created third moves to the front", 3, true, {3, 1, 2, 4}},
      {"updated third stays third", 3, false, {1, 2, 3, 4}},
      {"new created lands at the front", 9, true, {9, 1, 2, 3, 4}},
      {"new updated lands at the front", 9, false, {9, 1, 2, 3, 4}},
      {"created first stays first", 1, true, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store store(200);
    store.apply_ready(user(1), StatusSetting::Online,
                      {DmChannel{id(1)}, DmChannel{id(2)}, DmChannel{id(3)}, DmChannel{id(4)}}, {}, {});
    DmChannel changed{id(c.channel)};
    changed.name = "renamed";
    store.upsert_dm(changed, c.created);
    V got;
    for (const auto& dm : store.dms()) got.push_back(dm.id.get());
    EXPECT_EQ(got, c.want);
    // Held in one local so find_if's begin and end come from the same container.
    const auto dms = store.dms();
    auto it = std::find_if(dms.begin(), dms.end(), [&](const DmChannel& d) { return d.id == id(c.channel); });
    ASSERT_NE(it, dms.end());
    EXPECT_EQ(it->name, "renamed");
  }
}

// The status returns to Online and everything else empties, but the limit of 7 stays.
TEST(StoreTest, ClearKeepsOnlyTheLimit) {
  Store store(7);
  store.apply_ready(user(1), StatusSetting::DoNotDisturb, {DmChannel{id(50)}}, {Relationship{user(2)}},
                    {guild(10, {11})});
  store.ensure_message_cache(id(11));
  store.clear();
  EXPECT_FALSE(store.me());
  EXPECT_EQ(store.status(), StatusSetting::Online);
  EXPECT_TRUE(store.dms().empty());
  EXPECT_TRUE(store.relationships().empty());
  EXPECT_EQ(store.guild_count(), 0u);
  EXPECT_TRUE(store.channel_index().empty());
  EXPECT_TRUE(store.cached_channels().empty());
  EXPECT_EQ(store.message_limit(), 7u);
}

// Emptying or renaming what guild, guilds and message_cache return leaves the store's channels,
// name g10 and message 1100 unchanged.
TEST(StoreTest, ReadsAreCopies) {
  Store store = filled_store();
  auto snapshot = store.guild(id(10));
  snapshot->channels.clear();
  auto all = store.guilds();
  all[0].guild.name = "changed";
  auto entry = store.message_cache(id(11));
  entry->messages.clear();
  EXPECT_EQ(store.guild(id(10))->channels.size(), 2u);
  EXPECT_EQ(store.guilds()[0].guild.name, "g10");
  EXPECT_EQ(cached_ids(store, 11), V({1100}));
}

}  // namespace
}  // namespace zun::client_core
