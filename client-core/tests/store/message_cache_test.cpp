// The message cache: entries only for guild channels, sorted insertion, trimming to the
// limit, and when a list request is answered from memory.

#include <optional>

#include <gtest/gtest.h>

#include "store_samples.h"

namespace zun::client_core {
namespace {

using namespace samples;
using V = std::vector<std::uint64_t>;

// Ids from..to inclusive in channel cid; from > to gives an empty page.
std::vector<Message> page(std::uint64_t from, std::uint64_t to, std::uint64_t cid = 11) {
  std::vector<Message> out;
  for (std::uint64_t i = from; i <= to; ++i) out.push_back(message(i, cid));
  return out;
}

// Guild 10 has indexed channels 11 and 12; DM 77 is known from Ready but is not a guild channel.
Store guild_store(std::uint64_t limit = 200) {
  Store store(limit);
  store.apply_ready(user(1), StatusSetting::Online, {DmChannel{id(77)}}, {}, {guild(10, {11, 12})});
  return store;
}

// nullopt means the cache cannot answer and the request would go to the server; otherwise it
// returns the ids it would answer with.
std::optional<V> answer(const Store& store, std::optional<std::uint64_t> before, std::size_t limit) {
  std::optional<Snowflake> b;
  if (before) b = id(*before);
  auto got = store.cached_messages(id(11), b, limit);
  if (!got) return std::nullopt;
  return ids_of(*got);
}

TEST(ChannelMessagesTest, InsertSortedPlacesByIdAndReplacesEqualIds) {
  ChannelMessages entry;
  // true means a new id was placed; false means an existing id was overwritten in place.
  EXPECT_TRUE(entry.insert_sorted(message(5, 1)));
  EXPECT_TRUE(entry.insert_sorted(message(2, 1)));
  EXPECT_TRUE(entry.insert_sorted(message(9, 1)));
  EXPECT_TRUE(entry.insert_sorted(message(7, 1)));
  EXPECT_FALSE(entry.insert_sorted(message(5, 1, "edited")));
  V ids;
  for (const auto& m : entry.messages) ids.push_back(m.id.get());
  EXPECT_EQ(ids, V({2, 5, 7, 9}));
  EXPECT_EQ(entry.messages[1].content, "edited");
}

TEST(MessageCacheTest, NothingIsCachedWithoutAnEntry) {
  Store store = guild_store();
  EXPECT_FALSE(store.cache_message(message(1, 11)));
  EXPECT_FALSE(store.cached_messages(id(11), std::nullopt, 1));
  // A direct-message channel is never indexed, so it never gets an entry.
  store.ensure_message_cache(id(77));
  // A latest page creates an entry by itself for an indexed channel, but 77 is not indexed, so
  // nothing appears.
  store.store_message_page(id(77), std::nullopt, 50, page(1, 3, 77));
  EXPECT_FALSE(store.cache_message(message(4, 77)));
  EXPECT_TRUE(store.cached_channels().empty());
}

TEST(MessageCacheTest, TheMessageBeyondTheLimitDropsTheOldestAndClearsComplete) {
  Store store = guild_store(200);
  // 200 messages for a request of 250 is a short page, so the entry is complete at exactly the
  // limit.
  store.store_message_page(id(11), std::nullopt, 250, page(1, 200));
  ASSERT_TRUE(store.message_cache(id(11))->complete);
  // The 201st message trims message 1, and since the oldest message is gone the channel is no
  // longer fully held.
  EXPECT_TRUE(store.cache_message(message(201, 11)));
  auto entry = store.message_cache(id(11));
  EXPECT_EQ(entry->messages.size(), 200u);
  EXPECT_EQ(entry->messages.front().id, id(2));
  EXPECT_FALSE(entry->complete);
}

TEST(MessageCacheTest, AKnownIdIsReplacedNotAdded) {
  Store store = guild_store();
  store.ensure_message_cache(id(11));
  EXPECT_TRUE(store.cache_message(message(5, 11, "from the outbox")));
  // The second write of id 5 reports false and replaces the content instead of adding a second
  // entry.
  EXPECT_FALSE(store.cache_message(message(5, 11, "from the gateway")));
  auto entry = store.message_cache(id(11));
  ASSERT_EQ(entry->messages.size(), 1u);
  EXPECT_EQ(entry->messages[0].content, "from the gateway");
}

TEST(MessageCacheTest, AShortLatestPageMakesTheEntryComplete) {
  Store store = guild_store();
  store.store_message_page(id(11), std::nullopt, 50, page(1, 30));
  auto entry = store.message_cache(id(11));
  EXPECT_EQ(entry->messages.size(), 30u);
  EXPECT_TRUE(entry->complete);
  EXPECT_EQ(answer(store, std::nullopt, 50)->size(), 30u);
  // Complete means nothing older exists, so a request for 50 before id 5 is answered with only the
  // four held messages.
  EXPECT_EQ(answer(store, 5, 50), V({1, 2, 3, 4}));
}

TEST(MessageCacheTest, AFullLatestPageLeavesOlderRequestsToTheServer) {
  Store store = guild_store();
  store.store_message_page(id(11), std::nullopt, 50, page(101, 150));
  EXPECT_FALSE(store.message_cache(id(11))->complete);
  // 101 is the oldest held id, and an incomplete entry cannot know what lies below it.
  EXPECT_FALSE(answer(store, 101, 50));
  EXPECT_EQ(answer(store, std::nullopt, 50)->size(), 50u);
}

TEST(MessageCacheTest, Answers) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> before;
    std::size_t limit;
    std::optional<V> want;
  };
  // Cached: 101..150, not complete.
  const Case cases[] = {
      {"newest", std::nullopt, 3, V({148, 149, 150})},
      {"more than held", std::nullopt, 51, std::nullopt},
      {"before inside with enough older", 110, 5, V({105, 106, 107, 108, 109})},
      {"before between ids", 1000, 2, V({149, 150})},
      {"before inside without enough older", 104, 5, std::nullopt},
      {"before at the oldest", 101, 1, std::nullopt},
      {"before below the oldest", 50, 1, std::nullopt},
  };
  Store store = guild_store();
  store.store_message_page(id(11), std::nullopt, 50, page(101, 150));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer(store, c.before, c.limit), c.want);
  }
}

TEST(MessageCacheTest, CompleteEntriesAnswerShortRequests) {
  Store store = guild_store();
  store.store_message_page(id(11), std::nullopt, 50, page(1, 10));
  // Before 1 and before 0 have nothing older in a complete entry, so the answer is an empty list,
  // not nullopt.
  EXPECT_EQ(answer(store, 1, 5), V{});
  EXPECT_EQ(answer(store, 4, 5), V({1, 2, 3}));
  EXPECT_EQ(answer(store, 0, 5), V{});

  Store empty = guild_store();
  // An empty latest page is short by definition, which makes the entry complete and empty.
  empty.store_message_page(id(11), std::nullopt, 50, {});
  EXPECT_TRUE(empty.message_cache(id(11))->complete);
  EXPECT_EQ(answer(empty, std::nullopt, 50), V{});
  EXPECT_EQ(answer(empty, 12345, 1), V{});
}

TEST(MessageCacheTest, AnEmptyIncompleteEntryAnswersNothing) {
  Store store = guild_store();
  store.ensure_message_cache(id(11));
  // An entry that was only ensured holds nothing and is not complete, so every request goes to the
  // server.
  EXPECT_FALSE(answer(store, 5, 1));
  EXPECT_FALSE(answer(store, std::nullopt, 1));
}

TEST(MessageCacheTest, OlderPagesMergeOnlyWithoutAGapAndWithinTheLimit) {
  struct Case {
    const char* name;
    std::uint64_t before;
    std::uint64_t from, to;
    std::size_t limit;
    V want;
    bool complete;
  };
  // Cached: 101..150 of a limit of 80.
  const Case cases[] = {
      {"joins the run", 101, 81, 100, 20,
       [] {
         V v;
         for (std::uint64_t i = 81; i <= 150; ++i) v.push_back(i);
         return v;
       }(),
       false},
      {"short page completes", 101, 91, 100, 20,
       [] {
         V v;
         for (std::uint64_t i = 91; i <= 150; ++i) v.push_back(i);
         return v;
       }(),
       true},
      {"gap before the oldest", 90, 70, 89, 20,
       [] {
         V v;
         for (std::uint64_t i = 101; i <= 150; ++i) v.push_back(i);
         return v;
       }(),
       false},
      {"past the limit", 101, 61, 100, 40,
       [] {
         V v;
         for (std::uint64_t i = 101; i <= 150; ++i) v.push_back(i);
         return v;
       }(),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store store = guild_store(80);
    store.store_message_page(id(11), std::nullopt, 50, page(101, 150));
    store.store_message_page(id(11), id(c.before), c.limit, page(c.from, c.to));
    EXPECT_EQ(cached_ids(store, 11), c.want);
    EXPECT_EQ(store.message_cache(id(11))->complete, c.complete);
  }
  // Without an entry an older page makes none.
  Store store = guild_store();
  // Unlike a latest page, an older page never creates an entry.
  store.store_message_page(id(11), id(5), 5, page(1, 4));
  EXPECT_FALSE(store.message_cache(id(11)));
}

TEST(MessageCacheTest, ALatestPageAboveTheLimitIsTrimmed) {
  Store store = guild_store(10);
  // 20 of 50 is short and sets complete, but the limit of 10 keeps only ids 11..20.
  store.store_message_page(id(11), std::nullopt, 50, page(1, 20));
  auto entry = store.message_cache(id(11));
  EXPECT_EQ(entry->messages.size(), 10u);
  EXPECT_EQ(entry->messages.front().id, id(11));
  EXPECT_FALSE(entry->complete);  // the short page set it, the trim took it back
}

TEST(MessageCacheTest, DroppingAndEnsuring) {
  Store store = guild_store();
  store.store_message_page(id(11), std::nullopt, 50, page(1, 3));
  store.ensure_message_cache(id(11));  // an existing entry is left alone
  EXPECT_EQ(cached_ids(store, 11), V({1, 2, 3}));
  store.drop_message_cache(id(11));
  // Dropping channel 12, which has no entry, does nothing.
  store.drop_message_cache(id(12));
  EXPECT_FALSE(store.message_cache(id(11)));
  store.ensure_message_cache(id(99));  // not indexed
  EXPECT_TRUE(store.cached_channels().empty());
}

}  // namespace
}  // namespace zun::client_core
