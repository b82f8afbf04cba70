// Seeded random runs of guild inserts, replacements and removals, reindexing, cache
// operations, gateway events and new sessions; the store's invariants are checked after
// every step.

#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "store_samples.h"

namespace zun::client_core {
namespace {

using namespace samples;

// ME is the session user given to apply_ready, and it is also a member of every random guild and
// the target of member overwrites and member updates, so those events touch the session's own
// user.
constexpr std::uint64_t ME = 1;

// Drives one Store from a seeded mt19937_64, so the same seed and limit always replay the same
// steps.
class RandomRun {
 public:
  // The limit becomes the store's message_limit, which check() enforces. Ready with empty lists
  // starts a session holding no guilds before the first step.
  RandomRun(std::uint64_t seed, std::size_t limit) : rng_(seed), store_(limit) {
    store_.apply_ready(user(ME), StatusSetting::Online, {}, {}, {});
  }

  void step() {
    // pick(13) yields 0..12; cases 0 to 11 are listed, and 12 falls to the default message delete
    // or update.
    switch (pick(13)) {
      case 0:
        store_.insert_guild(random_guild(pick_guild()));
        break;
      case 1: {
        std::vector<GuildSnapshot> list;
        std::set<std::uint64_t> used;
        // The set skips repeated guild ids, so replace_guilds gets each guild at most once; for
        // example, picks 3, 3, 1 give guilds 3 and 1.
        for (std::size_t i = 0, n = pick(4); i < n; ++i) {
          const std::uint64_t g = pick_guild();
          if (used.insert(g).second) list.push_back(random_guild(g));
        }
        store_.replace_guilds(std::move(list));
        break;
      }
      case 2:
        store_.remove_guild(id(pick_guild()));
        break;
      case 3:
        store_.reindex_channels();
        break;
      case 4:
        store_.ensure_message_cache(id(pick_channel()));
        break;
      case 5:
        (void)store_.cache_message(random_message(pick_channel()));
        break;
      case 6: {
        std::vector<Message> page;
        const std::uint64_t c = pick_channel();
        for (std::size_t i = 0, n = pick(8); i < n; ++i) page.push_back(random_message(c));
        std::optional<Snowflake> before;
        // Half the time the page is anchored before an id from the same 1..400 range that messages
        // use, so the anchor can land inside or outside cached ids.
        if (pick(2)) before = id(1 + pick(400));
        store_.store_message_page(id(c), before, 1 + pick(8), page);
        break;
      }
      case 7:
        store_.drop_message_cache(id(pick_channel()));
        break;
      case 8:
        store_.apply(random_channel_event());
        break;
      case 9:
        store_.apply(random_role_event());
        break;
      case 10: {
        const std::uint64_t g = pick_guild();
        std::vector<std::uint64_t> roles;
        if (pick(2)) roles.push_back(g * 10 + 1);
        store_.apply(Event{GuildMemberUpdateEvent{member(pick(2) ? ME : 2, g, roles)}});
        break;
      }
      case 11:
        // Only one in ten of these steps ends the session, and the new ready carries a single
        // random guild.
        if (pick(10) == 0) {  // the session ends and a new one starts
          store_.clear();
          store_.apply_ready(user(ME), StatusSetting::Idle, {}, {}, {random_guild(pick_guild())});
        }
        break;
      default: {
        const std::uint64_t c = pick_channel();
        // The deleted id is random, so it is often not cached in that channel.
        if (pick(2)) store_.apply(Event{MessageDeleteEvent{MessageDelete{id(1 + pick(400)), id(c)}}});
        else store_.apply(Event{MessageUpdateEvent{random_message(c)}});
      }
    }
  }

  // Checks that the channel index matches the guilds' channels exactly, that every cached channel
  // is indexed, and that each cache is within the limit with ids strictly increasing, so it is
  // sorted and free of duplicates.
  void check(std::size_t step) const {
    SCOPED_TRACE("step " + std::to_string(step));
    std::set<std::pair<Snowflake, Snowflake>> want;
    for (const auto& g : store_.guilds())
      for (const auto& c : g.channels) want.emplace(c.id, g.guild.id);
    const auto index = store_.channel_index();
    // Comparing as sets ignores the order in which channel_index lists its pairs.
    ASSERT_EQ(std::set(index.begin(), index.end()), want) << "index and channels differ";
    for (auto c : store_.cached_channels()) {
      // Channels 9000..9002 belong to no guild, so any cache left for them fails here.
      ASSERT_TRUE(store_.guild_of_channel(c)) << "cache of unindexed channel " << c.get();
      const auto entry = store_.message_cache(c);
      ASSERT_LE(entry->messages.size(), store_.message_limit());
      for (std::size_t i = 1; i < entry->messages.size(); ++i)
        ASSERT_LT(entry->messages[i - 1].id, entry->messages[i].id) << "channel " << c.get();
    }
    for (const auto& g : store_.guilds()) ASSERT_EQ(store_.guild(g.guild.id)->guild.id, g.guild.id);
  }

 private:
  // Yields 0..n-1, so n must be nonzero.
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  std::uint64_t pick_guild() { return 1 + pick(5); }
  // Guild g owns channels g*100 .. g*100+5; a few ids belong to no guild.
  std::uint64_t pick_channel() { return pick(10) == 0 ? 9000 + pick(3) : pick_guild() * 100 + pick(6); }

  // Each of the six channel ids is kept with chance two in three, then shuffled; guild() numbers
  // positions in list order, so positions do not follow ids.
  GuildSnapshot random_guild(std::uint64_t g) {
    std::vector<std::uint64_t> channels;
    for (std::uint64_t k = 0; k < 6; ++k)
      if (pick(3)) channels.push_back(g * 100 + k);
    std::shuffle(channels.begin(), channels.end(), rng_);
    // Members ME and 2, owner 999, and an everyone role granting 0x1 and 0x2.
    GuildSnapshot snapshot = guild(g, channels, {ME, 2}, 999, 0x1 | 0x2);
    snapshot.roles.push_back(role(g * 10 + 1, g, 0x1, 1));
    return snapshot;
  }

  // Only 400 possible ids, so repeats within a channel are frequent.
  Message random_message(std::uint64_t c) { return message(1 + pick(400), c); }

  Event random_channel_event() {
    const std::uint64_t g = pick_guild();
    const std::uint64_t c = g * 100 + pick(6);
    std::vector<PermissionOverwrite> overwrites;
    if (pick(3) == 0) overwrites.push_back(member_overwrite(ME, 0, 0x1));
    if (pick(3) == 0) overwrites.push_back(role_overwrite(g * 10 + 1, 0x1, 0));
    // Casting before subtracting keeps the result in -2..2 instead of wrapping as unsigned; for
    // example, pick 0 gives -2.
    Channel channel_record = channel(c, g, static_cast<std::int32_t>(pick(5)) - 2, ChannelKind::Text, overwrites);
    switch (pick(3)) {
      case 0:
        return Event{ChannelCreateEvent{channel_record}};
      case 1:
        return Event{ChannelUpdateEvent{channel_record}};
      default:
        return Event{ChannelDeleteEvent{ChannelDelete{id(c), id(g)}}};
    }
  }

  Event random_role_event() {
    const std::uint64_t g = pick_guild();
    const std::uint64_t r = pick(2) ? g : g * 10 + 1;  // the everyone role or the other one
    // One role event in four is a delete, and it may remove the everyone role.
    if (pick(4) == 0) return Event{GuildRoleDeleteEvent{GuildRoleDelete{id(g), id(r)}}};
    // The everyone role keeps position 0 and the other role position 1.
    return Event{GuildRoleUpdateEvent{role(r, g, pick(2) ? 0x3 : 0x2, r == g ? 0 : 1)}};
  }

  std::mt19937_64 rng_;
  Store store_;
};

TEST(StorePropertyTest, InvariantsHoldAfterEveryStep) {
  // Four seeds times three limits give twelve runs of 3000 steps each.
  for (std::uint64_t seed : {1ULL, 2ULL, 3ULL, 20261216ULL}) {
    for (std::size_t limit : {1u, 5u, 200u}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " limit " + std::to_string(limit));
      RandomRun run(seed, limit);
      for (std::size_t i = 0; i < 3000; ++i) {
        run.step();
        run.check(i);
        // A failed ASSERT returns only from check(), so this stops the whole test at the first
        // broken step.
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace zun::client_core
