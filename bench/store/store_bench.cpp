// Decode-and-apply throughput of the store on 100,000 gateway events of a realistic mix,
// the store's heap for 100 guilds x 500 members x 50 channels, and the same event texts
// parsed by nlohmann-json alone (a tree, no records), with the ratio.
//
//   store_bench [events]

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json/json.h"
#include "client_core/store.h"

namespace {

using namespace zun;
using namespace zun::model;
using Clock = std::chrono::steady_clock;

// The guild snapshots use this seed and the event stream uses kSeed + 1, so every run builds the
// same store and the same event texts.
constexpr std::uint64_t kSeed = 0x53544F5245ULL;
constexpr std::size_t kGuilds = 100, kMembers = 500, kChannels = 50, kRoles = 10;
constexpr std::uint64_t kMe = 1;
// Message ids start at 2^40, far above every guild, channel, role, user and DM id built here, so
// no message id equals any of them.
constexpr std::uint64_t kGuildBase = 1'000'000, kUserBase = 2'000'000, kMessageBase = 1ULL << 40;

// Each guild owns a block of 1000 ids. Channels take guild+1 to guild+50 and roles guild+100 to
// guild+109, so guild 2 is 1,002,000, its channel 3 is 1,002,004 and its role 0 is 1,002,100.
std::uint64_t guild_id(std::size_t g) { return kGuildBase + g * 1000; }
std::uint64_t channel_id(std::size_t g, std::size_t c) { return guild_id(g) + 1 + c; }
std::uint64_t role_id(std::size_t g, std::size_t r) { return guild_id(g) + 100 + r; }
// Member 0 of every guild is the local user (kMe), so that account is in all 100 guilds. Other
// members get ids unique across guilds: guild 2, member 5 gives 2,000,000 + 1000 + 5 = 2,001,005.
std::uint64_t user_id(std::size_t g, std::size_t m) { return m == 0 ? kMe : kUserBase + g * kMembers + m; }

// Optional fields follow the id rather than a random source: a display name on every third id and
// an avatar on every fourth. This makes user records differ in size in a repeatable way.
User make_user(std::uint64_t id) {
  User u;
  u.id = Snowflake(id);
  u.username = "user" + std::to_string(id);
  if (id % 3 == 0) u.display_name = "Display " + std::to_string(id);
  if (id % 4 == 0) u.avatar = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
  return u;
}

Channel make_channel(std::size_t g, std::size_t c, std::mt19937_64& rng) {
  Channel ch;
  ch.id = Snowflake(channel_id(g, c));
  ch.guild_id = Snowflake(guild_id(g));
  // In each run of ten channels the first (c % 10 == 0) is a category and the last (c % 10 == 9)
  // is voice. The 50 channels therefore split into 5 categories, 5 voice and 40 text channels.
  ch.kind = c % 10 == 9 ? ChannelKind::Voice : c % 10 == 0 ? ChannelKind::Category : ChannelKind::Text;
  ch.name = "channel-" + std::to_string(c);
  // Each non-category channel sits under the category that opens its run of ten. For example,
  // channel 17 gets channel 10 as its parent.
  if (ch.kind != ChannelKind::Category) ch.parent_id = Snowflake(channel_id(g, c / 10 * 10));
  ch.position = static_cast<std::int32_t>(c);
  if (ch.kind == ChannelKind::Text && c % 2) ch.topic = "Topic of channel " + std::to_string(c);
  if (ch.kind == ChannelKind::Voice) ch.voice = VoiceSettings{std::nullopt, AudioProfile::Voice, 64, false};
  // About one channel in three gets a role overwrite. These draws advance the caller's generator,
  // so every later random choice depends on the order in which channels are built.
  if (rng() % 3 == 0)
    ch.permission_overwrites.push_back(PermissionOverwrite{OverwriteTarget::role(Snowflake(role_id(g, rng() % kRoles))),
                                                           Permissions(0x2), Permissions(0x20)});
  return ch;
}

GuildSnapshot make_guild(std::size_t g, std::mt19937_64& rng) {
  GuildSnapshot s;
  s.guild = Guild{Snowflake(guild_id(g)),
                  "Guild " + std::to_string(g),
                  Snowflake(user_id(g, 7)),
                  PlanId::Free,
                  std::nullopt,
                  std::nullopt};
  // The @everyone role reuses the guild id itself. That id lies outside the guild+100 to guild+109
  // range taken by the other roles.
  s.roles.push_back(
      Role{Snowflake(guild_id(g)), Snowflake(guild_id(g)), "@everyone", 0, 0, Permissions(0x3F07), false, false});
  for (std::size_t r = 0; r < kRoles; ++r)
    s.roles.push_back(Role{Snowflake(role_id(g, r)), Snowflake(guild_id(g)), "role " + std::to_string(r),
                           static_cast<std::uint32_t>(rng()), static_cast<std::int32_t>(r + 1), Permissions(0x3F07),
                           r % 2 == 0, false});
  for (std::size_t c = 0; c < kChannels; ++c) s.channels.push_back(make_channel(g, c, rng));
  for (std::size_t m = 0; m < kMembers; ++m) {
    Member member;
    member.user_id = Snowflake(user_id(g, m));
    member.guild_id = s.guild.id;
    // Each member holds each of the 10 roles with a one-in-four chance, so about 2.5 roles on
    // average.
    for (std::size_t r = 0; r < kRoles; ++r)
      if (rng() % 4 == 0) member.role_ids.push_back(Snowflake(role_id(g, r)));
    member.joined_at = Timestamp(1700000000000 + m);
    s.members.push_back(GuildMember{member, make_user(user_id(g, m))});
  }
  // Members 10 to 19 start out in channel 9, the first voice channel of the guild.
  for (std::size_t v = 0; v < 10; ++v) {
    VoiceState state;
    state.guild_id = s.guild.id;
    state.user_id = Snowflake(user_id(g, 10 + v));
    state.channel_id = Snowflake(channel_id(g, 9));
    s.voice_states.push_back(state);
  }
  s.permissions = Permissions(0x3F07);
  // There is one channel-permission entry per channel, each with the same value as the guild-wide
  // permissions.
  for (const auto& c : s.channels) s.channel_permissions.push_back(ChannelPermissions{c.id, Permissions(0x3F07)});
  return s;
}

// A single generator runs through all 100 guilds in order. Guild g's data therefore depends on
// every guild built before it.
std::vector<GuildSnapshot> make_guilds() {
  std::mt19937_64 rng(kSeed);
  std::vector<GuildSnapshot> out;
  for (std::size_t g = 0; g < kGuilds; ++g) out.push_back(make_guild(g, rng));
  return out;
}

// The mix of a busy session, in percent: messageCreate 52, typingStart 10, presenceUpdate 9,
// voiceStateUpdate 8, messageUpdate 5, messageDelete 3, guildMemberUpdate 4, channelUpdate 3,
// userUpdate 1, dmCreate 4, guildRoleUpdate 1.
std::vector<std::string> make_events(std::size_t count) {
  // The events use their own seed, so the event stream does not depend on how many numbers guild
  // building draws.
  std::mt19937_64 rng(kSeed + 1);
  std::vector<std::string> out;
  out.reserve(count);
  // Message ids are handed out in rising order, so edits and deletes can pick recent ones by
  // subtracting from next_message.
  std::uint64_t next_message = kMessageBase;
  // Draws again until the channel is a text channel. Forty of the fifty qualify, so the loop
  // usually ends after one or two draws.
  auto text_channel = [&](std::size_t g) {
    std::size_t c = rng() % kChannels;
    while (c % 10 == 9 || c % 10 == 0) c = rng() % kChannels;
    return channel_id(g, c);
  };
  // All events are encoded to text here, before any timer starts, so the timed loops below measure
  // only decoding and applying.
  auto add = [&](const Event& event) { out.push_back(*json::try_to_string(event)); };
  while (out.size() < count) {
    const std::size_t g = rng() % kGuilds;
    // The roll picks the event kind by cumulative thresholds: 0 to 51 is messageCreate, 52 to 61
    // is typingStart, and so on up to 99 for guildRoleUpdate.
    const unsigned roll = static_cast<unsigned>(rng() % 100);
    if (roll < 52) {
      Message m;
      m.id = Snowflake(next_message++);
      m.channel_id = Snowflake(text_channel(g));
      m.author_id = Snowflake(user_id(g, rng() % kMembers));
      m.content = std::string("A message of ordinary length, with some words in it: ") + std::to_string(rng() % 100000);
      if (rng() % 4 == 0) m.nonce = "nonce-" + std::to_string(rng());
      if (rng() % 10 == 0) m.mentions.push_back(Snowflake(user_id(g, rng() % kMembers)));
      add(Event{MessageCreateEvent{m}});
    } else if (roll < 62) {
      add(Event{TypingStartEvent{TypingStart{Snowflake(text_channel(g)), Snowflake(user_id(g, rng() % kMembers))}}});
    } else if (roll < 71) {
      add(Event{PresenceUpdateEvent{PresenceUpdate{Snowflake(user_id(g, rng() % kMembers)),
                                                   PresenceStatus::Idle,
                                                   rng() % 1000,
                                                   {Platform::Linux}}}});
    } else if (roll < 79) {
      VoiceState v;
      v.guild_id = Snowflake(guild_id(g));
      // Voice updates pick members 10 to 29. Half of them are already in voice from the snapshot
      // and half are not.
      v.user_id = Snowflake(user_id(g, 10 + rng() % 20));
      // Two times in three the user lands in one of the voice channels 9, 19, 29, 39 or 49.
      // Otherwise channel_id is left unset.
      if (rng() % 3) v.channel_id = Snowflake(channel_id(g, 9 + 10 * (rng() % 5)));
      v.self_mute = rng() % 2;
      add(Event{VoiceStateUpdateEvent{v}});
    } else if (roll < 84) {
      Message m;
      // Edits target one of the last 50 ids handed out. With next_message = base + 120 that gives
      // base + 70 to base + 119; before any message exists, the id is kMessageBase itself.
      m.id = Snowflake(next_message > kMessageBase ? next_message - 1 - rng() % 50 : kMessageBase);
      m.channel_id = Snowflake(text_channel(g));
      m.author_id = Snowflake(user_id(g, 3));
      m.content = "edited";
      m.edited_at = Timestamp(1700000000000);
      add(Event{MessageUpdateEvent{m}});
    } else if (roll < 87) {
      add(Event{
          MessageDeleteEvent{MessageDelete{Snowflake(next_message - 1 - rng() % 50), Snowflake(text_channel(g))}}});
    } else if (roll < 91) {
      Member m;
      // The index runs from 1 to 499, so the local user (member 0) is never the subject of a
      // member update.
      m.user_id = Snowflake(user_id(g, 1 + rng() % (kMembers - 1)));
      m.guild_id = Snowflake(guild_id(g));
      m.role_ids = {Snowflake(role_id(g, rng() % kRoles))};
      m.joined_at = Timestamp(1700000000000);
      add(Event{GuildMemberUpdateEvent{m}});
    } else if (roll < 94) {
      // The seed for this throwaway generator comes from one draw of the main one. The main stream
      // thus advances by a fixed count here, however many numbers make_channel consumes.
      std::mt19937_64 channel_rng(rng());
      // Indices 1 to 8 are text channels of the first run of ten, so updates never touch a
      // category or voice channel.
      Channel c = make_channel(g, 1 + rng() % 8, channel_rng);
      c.topic = "New topic " + std::to_string(rng() % 1000);
      add(Event{ChannelUpdateEvent{c}});
    } else if (roll < 95) {
      add(Event{UserUpdateEvent{make_user(user_id(g, rng() % kMembers))}});
    } else if (roll < 99) {
      DmChannel dm;
      // DM ids come from a pool of only 50, so most dmCreate events repeat an id that was already
      // sent.
      dm.id = Snowflake(5'000'000 + rng() % 50);
      dm.recipients = {make_user(kMe), make_user(user_id(g, rng() % kMembers))};
      add(Event{DmCreateEvent{dm}});
    } else {
      add(Event{GuildRoleUpdateEvent{Role{Snowflake(role_id(g, rng() % kRoles)), Snowflake(guild_id(g)), "role", 0,
                                          static_cast<std::int32_t>(1 + rng() % kRoles), Permissions(0x3F07), false,
                                          false}}});
    }
  }
  return out;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Small blocks from the arenas plus the large ones mapped on their own.
std::size_t heap_in_use() {
  // mallinfo2 reports size_t fields rather than the int fields of mallinfo, so totals above 2 GiB
  // are still correct.
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
  // An argument that strtoull cannot parse gives a count of 0.
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000;

  // Memory of a full store: everything allocated between an empty heap mark and the
  // store holding its guilds (the lists handed to it are moved in).
  const std::size_t before = heap_in_use();
  auto store = std::make_unique<client_core::Store>(200);
  // The guild list is built and handed over inside the measured window, so whatever stays
  // allocated afterwards is counted in store_bytes.
  store->apply_ready(make_user(kMe), StatusSetting::Online, {}, {}, make_guilds());
  const std::size_t store_bytes = heap_in_use() - before;
  // Message caches for channels 1 to 3 of each guild are created after the heap measurement, so
  // their memory is not part of store_bytes.
  for (std::size_t g = 0; g < kGuilds; ++g)
    for (std::size_t c : {1, 2, 3}) store->ensure_message_cache(Snowflake(channel_id(g, c)));

  const std::vector<std::string> events = make_events(count);
  std::size_t bytes = 0;
  for (const auto& e : events) bytes += e.size();

  // Decode and apply, one event at a time as the gateway hands them over.
  std::size_t failures = 0;
  auto start = Clock::now();
  for (const auto& text : events) {
    auto event = json::from_text<Event>(text);
    if (!event) {
      ++failures;
      continue;
    }
    store->apply(*event);
  }
  const double apply_s = seconds_since(start);

  // This pass decodes the same texts without applying them. The difference from the first pass
  // gives an estimate of what apply alone costs.
  start = Clock::now();
  std::size_t decoded = 0;
  for (const auto& text : events) decoded += json::from_text<Event>(text).has_value();
  const double decode_s = seconds_since(start);

  start = Clock::now();
  std::size_t parsed = 0;
  for (const auto& text : events) {
    // With no callback and exceptions off, invalid input yields a discarded value instead of
    // throwing.
    auto tree = nlohmann::json::parse(text, nullptr, false);
    parsed += !tree.is_discarded();
  }
  const double nlohmann_s = seconds_since(start);

  std::printf("store: %zu guilds x %zu members x %zu channels: %.1f MiB of heap\n", kGuilds, kMembers, kChannels,
              static_cast<double>(store_bytes) / (1024.0 * 1024.0));
  std::printf("events: %zu (%.1f MiB of text), %zu failed to decode\n", events.size(),
              static_cast<double>(bytes) / (1024.0 * 1024.0), failures);
  // This rate divides by count, failed events included; the two lines after it divide by the
  // number that succeeded.
  std::printf("decode + apply:          %8.0f events/s (%.3f s)\n", static_cast<double>(count) / apply_s, apply_s);
  std::printf("decode into records:     %8.0f events/s (%.3f s)\n", static_cast<double>(decoded) / decode_s, decode_s);
  std::printf("nlohmann-json tree only: %8.0f events/s (%.3f s)\n", static_cast<double>(parsed) / nlohmann_s,
              nlohmann_s);
  // A ratio above 1 means the record decoder takes longer than building an nlohmann tree from the
  // same text.
  std::printf("record decode time / nlohmann parse time: %.2f\n", decode_s / nlohmann_s);
  std::printf("decode + apply time / nlohmann parse time: %.2f\n", apply_s / nlohmann_s);
  // Any decode failure makes the exit status 1.
  return failures == 0 ? 0 : 1;
}
