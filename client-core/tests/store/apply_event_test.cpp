// Store::apply for each gateway event kind, with the orders, tie-breaks and misses the
// rules name.

#include <gtest/gtest.h>

#include "client_core/channel_permissions.h"
#include "store_samples.h"

namespace zun::client_core {
namespace {

using namespace samples;
using V = std::vector<std::uint64_t>;

// User ids. G is the guild that holds a member entry for me; H is the one that does not.
constexpr std::uint64_t ME = 1, BOB = 2, CAN = 3;
constexpr std::uint64_t G = 10, H = 40;
constexpr std::uint64_t VIEW = 0x1, SEND = 0x2, CONNECT = 0x100;

// Me (1) in guild 10 with Bob (2) and Can (3): text channels 11 and 12, voice channel 13,
// everyone may view, send and connect; role 20 grants viewing channel 14, which everyone
// else is denied. Guild 40 holds channel 41 without a member entry for me. Caches on 11,
// 12, 13, 14 and 41; Bob and Can sit in 13.
Store sample_store() {
  // Every test starts from this store, so the ordering expectations below depend on the insertion
  // orders chosen here.
  Store store(200);
  GuildSnapshot g = guild(G, {11, 12}, {ME, BOB, CAN}, 999, VIEW | SEND | CONNECT);
  g.channels.push_back(channel(13, G, 2, ChannelKind::Voice));
  // Channel 14 denies VIEW to the everyone role, whose id equals the guild id, and allows it back
  // for role 20.
  g.channels.push_back(channel(14, G, 3, ChannelKind::Text, {role_overwrite(G, 0, VIEW), role_overwrite(20, VIEW, 0)}));
  g.roles.push_back(role(20, G, 0, 1));
  // My holding role 20 when permissions are computed is the only thing that makes channel 14
  // visible. Tests that strip the role expect 14 to vanish.
  g.members[0].member.role_ids = {id(20)};
  g.voice_states = {voice_state(BOB, G, 13), voice_state(CAN, G, 13)};
  // Computed before apply_ready, so guild 10 arrives with a channel_permissions entry for each of
  // 11 to 14.
  recompute_permissions(g, id(ME));
  GuildSnapshot h = guild(H, {41}, {BOB});
  DmChannel d50{id(50), {user(ME), user(BOB)}};
  std::vector<Relationship> relationships = {
      Relationship{user(BOB), RelationshipKind::Friend, Timestamp(1),
                   PresenceUpdate{id(BOB), PresenceStatus::Online, 5, {}}},
      Relationship{user(CAN), RelationshipKind::Outgoing, Timestamp(2), std::nullopt}};
  // DMs arrive in the order 50, 51, 52, and the DM test's expected orders start from it.
  // Relationships start as Bob (friend, presence version 5) then Can (outgoing, no presence).
  store.apply_ready(user(ME), StatusSetting::Online, {d50, DmChannel{id(51)}, DmChannel{id(52)}}, relationships,
                    {g, h});
  // One message per channel with id c*100, e.g. 1100 in channel 11. The Messages test expects
  // channel 11's cache to be marked complete.
  for (std::uint64_t c : {11, 12, 13, 14, 41}) store.store_message_page(id(c), std::nullopt, 50, {message(c * 100, c)});
  return store;
}

// Returns a copy and dereferences without a check, so use it only for guilds the store holds.
GuildSnapshot guild_of(const Store& store, std::uint64_t gid) { return *store.guild(id(gid)); }

// This helper and the three after it reduce a snapshot to id lists, so a failed EXPECT_EQ prints
// the exact order.
V channel_ids(const GuildSnapshot& g) {
  V out;
  for (const auto& c : g.channels) out.push_back(c.id.get());
  return out;
}

V permission_channel_ids(const GuildSnapshot& g) {
  V out;
  for (const auto& c : g.channel_permissions) out.push_back(c.channel_id.get());
  return out;
}

V voice_users(const GuildSnapshot& g) {
  V out;
  for (const auto& v : g.voice_states) out.push_back(v.user_id.get());
  return out;
}

V member_ids(const GuildSnapshot& g) {
  V out;
  for (const auto& m : g.members) out.push_back(m.user.id.get());
  return out;
}

// Builds the Event alternative E from its payload, so each call names the event kind once.
template <class E>
Event ev(typename E::Payload payload) {
  return Event{E{std::move(payload)}};
}

// The other tests rely on this: both guilds start indexed and cached, and guild 40's channel 41 is
// included.
TEST(ApplyEventTest, TheSampleStartsConsistent) {
  Store store = sample_store();
  EXPECT_EQ(channel_ids(guild_of(store, G)), V({11, 12, 13, 14}));
  EXPECT_EQ(indexed_channels(store), V({11, 12, 13, 14, 41}));
  EXPECT_EQ(cached_channel_ids(store), V({11, 12, 13, 14, 41}));
}

TEST(ApplyEventTest, Messages) {
  Store store = sample_store();
  // Creates arriving out of order are kept sorted by id: 1105 then 1101 give 1100, 1101, 1105.
  store.apply(ev<MessageCreateEvent>(message(1105, 11)));
  store.apply(ev<MessageCreateEvent>(message(1101, 11)));
  EXPECT_EQ(cached_ids(store, 11), V({1100, 1101, 1105}));
  // The next four events must leave the whole state untouched: an edit of an uncached message,
  // deletes naming an unknown channel or an unknown message, and a DM message.
  const std::string before = state_text(store);
  store.apply(ev<MessageUpdateEvent>(message(1102, 11, "never cached")));
  store.apply(ev<MessageDeleteEvent>(MessageDelete{id(1), id(99)}));
  store.apply(ev<MessageDeleteEvent>(MessageDelete{id(1103), id(11)}));
  store.apply(ev<MessageCreateEvent>(message(5, 50)));  // a DM: never cached
  EXPECT_EQ(state_text(store), before);
  store.apply(ev<MessageUpdateEvent>(message(1101, 11, "edited")));
  // Index 1 holds 1101 after sorting.
  EXPECT_EQ(store.message_cache(id(11))->messages[1].content, "edited");
  store.apply(ev<MessageDeleteEvent>(MessageDelete{id(1100), id(11)}));
  EXPECT_EQ(cached_ids(store, 11), V({1101, 1105}));
  EXPECT_TRUE(store.message_cache(id(11))->complete) << "a delete leaves the flag alone";
}

// This store never saw apply_ready. Channel create and update are ignored even for a guild it
// holds.
TEST(ApplyEventTest, ChannelEventsBeforeReadyDoNothing) {
  Store store(200);
  store.replace_guilds({guild(G, {11}, {ME})});
  const std::string before = state_text(store);
  store.apply(ev<ChannelCreateEvent>(channel(15, G)));
  store.apply(ev<ChannelUpdateEvent>(channel(11, G, 5)));
  EXPECT_EQ(state_text(store), before);
}

TEST(ApplyEventTest, AChannelThatCannotBeViewedLeavesNoTrace) {
  Store store = sample_store();
  // A member overwrite denying me VIEW keeps 15 out of the channel list, the permission list and
  // the index.
  store.apply(ev<ChannelCreateEvent>(channel(15, G, 0, ChannelKind::Text, {member_overwrite(ME, 0, VIEW)})));
  const auto g = guild_of(store, G);
  EXPECT_EQ(channel_ids(g), V({11, 12, 13, 14}));
  EXPECT_EQ(permission_channel_ids(g), V({11, 12, 13, 14}));
  EXPECT_FALSE(store.guild_of_channel(id(15)));
}

TEST(ApplyEventTest, AViewableChannelIsAddedSortedWithItsPermissions) {
  Store store = sample_store();
  // The everyone overwrite denies SEND, so 16's entry becomes VIEW | CONNECT.
  store.apply(ev<ChannelCreateEvent>(channel(16, G, 2, ChannelKind::Text, {role_overwrite(G, 0, SEND)})));
  store.apply(ev<ChannelCreateEvent>(channel(9, G, 2)));
  store.apply(ev<ChannelCreateEvent>(channel(17, G, -1)));
  const auto g = guild_of(store, G);
  // Positions 0, 1, 2, 2, 2, 3 with -1 first; equal positions by id.
  EXPECT_EQ(channel_ids(g), V({17, 11, 12, 9, 13, 16, 14}));
  EXPECT_EQ(permission_channel_ids(g), V({11, 12, 13, 14, 16, 9, 17})) << "appended in arrival order";
  // Entry 4 belongs to channel 16, the first appended.
  EXPECT_EQ(g.channel_permissions[4].permissions.get(), VIEW | CONNECT);
  EXPECT_EQ(store.guild_of_channel(id(16)), id(G));
}

TEST(ApplyEventTest, LosingViewThroughAnUpdateRemovesEverythingOfTheChannel) {
  Store store = sample_store();
  // Denying me VIEW on 13 removes its voice states and its message cache along with the channel.
  store.apply(ev<ChannelUpdateEvent>(channel(13, G, 2, ChannelKind::Voice, {member_overwrite(ME, 0, VIEW)})));
  const auto g = guild_of(store, G);
  EXPECT_EQ(channel_ids(g), V({11, 12, 14}));
  EXPECT_EQ(permission_channel_ids(g), V({11, 12, 14}));
  // Bob and Can were both in 13, so nothing remains.
  EXPECT_TRUE(g.voice_states.empty());
  EXPECT_FALSE(store.guild_of_channel(id(13)));
  EXPECT_EQ(cached_channel_ids(store), V({11, 12, 14, 41}));
}

TEST(ApplyEventTest, AnUpdateReplacesTheChannelAndItsPermissionEntry) {
  Store store = sample_store();
  // Position 7 moves 11 after 14 (position 3), and denying SEND to everyone leaves VIEW | CONNECT.
  Channel renamed = channel(11, G, 7, ChannelKind::Text, {role_overwrite(G, 0, SEND)});
  renamed.name = "renamed";
  store.apply(ev<ChannelUpdateEvent>(renamed));
  const auto g = guild_of(store, G);
  EXPECT_EQ(channel_ids(g), V({12, 13, 14, 11}));
  EXPECT_EQ(g.channels.back(), renamed);
  // The old entry for 11 is removed and a new one appended, so 11 moves to the end here too.
  EXPECT_EQ(permission_channel_ids(g), V({12, 13, 14, 11}));
  EXPECT_EQ(g.channel_permissions.back().permissions.get(), VIEW | CONNECT);
  // 11 stays viewable, so its cache survives the update.
  EXPECT_EQ(cached_ids(store, 11), V({1100}));
}

TEST(ApplyEventTest, WithoutAMemberEntryAChannelIsKeptWithoutPermissions) {
  Store store = sample_store();
  // Guild 40 has no member entry for me, so the denying overwrite hides nothing. 41 and the new 42
  // both stay, sorted by position 1 before 3.
  store.apply(ev<ChannelUpdateEvent>(channel(41, H, 3, ChannelKind::Text, {member_overwrite(ME, 0, VIEW)})));
  store.apply(ev<ChannelUpdateEvent>(channel(42, H, 1)));
  const auto h = guild_of(store, H);
  EXPECT_EQ(channel_ids(h), V({42, 41}));
  EXPECT_TRUE(h.channel_permissions.empty()) << "the snapshot's entry for 41 is gone, none added";
  EXPECT_EQ(store.guild_of_channel(id(42)), id(H));
}

TEST(ApplyEventTest, ChannelDelete) {
  Store store = sample_store();
  // Deleting 13 clears its channel, permission entry, voice states, index entry and cache.
  store.apply(ev<ChannelDeleteEvent>(ChannelDelete{id(13), id(G)}));
  const auto g = guild_of(store, G);
  EXPECT_EQ(channel_ids(g), V({11, 12, 14}));
  EXPECT_EQ(permission_channel_ids(g), V({11, 12, 14}));
  EXPECT_TRUE(g.voice_states.empty());
  EXPECT_FALSE(store.guild_of_channel(id(13)));
  EXPECT_FALSE(store.message_cache(id(13)));
  // An unknown guild still clears the id from the index and the caches.
  store.apply(ev<ChannelDeleteEvent>(ChannelDelete{id(41), id(77)}));
  EXPECT_FALSE(store.guild_of_channel(id(41)));
  EXPECT_FALSE(store.message_cache(id(41)));
  // The delete named guild 77, so guild 40 still lists 41 even though the index and caches forgot
  // it.
  EXPECT_EQ(channel_ids(guild_of(store, H)), V({41}));
}

TEST(ApplyEventTest, MemberAddAppendsOrReplacesInPlaceWithoutRecompute) {
  Store store = sample_store();
  // Member 7 is appended. Bob's entry is replaced where it stands, taking the new user and role
  // 20.
  store.apply(ev<GuildMemberAddEvent>(GuildMemberAdd{member(7, G), user(7)}));
  User renamed_bob = user(BOB, "robert");
  store.apply(ev<GuildMemberAddEvent>(GuildMemberAdd{member(BOB, G, {20}), renamed_bob}));
  // Me again, without role 20: no recompute, channel 14 stays.
  store.apply(ev<GuildMemberAddEvent>(GuildMemberAdd{member(ME, G), user(ME)}));
  const auto g = guild_of(store, G);
  EXPECT_EQ(member_ids(g), V({ME, BOB, CAN, 7}));
  EXPECT_EQ(g.members[1].user, renamed_bob);
  EXPECT_EQ(g.members[1].member.role_ids, std::vector<Snowflake>{id(20)});
  EXPECT_EQ(channel_ids(g), V({11, 12, 13, 14}));
  // A member of unknown guild 77 must simply be ignored.
  store.apply(ev<GuildMemberAddEvent>(GuildMemberAdd{member(8, 77), user(8)}));  // unknown guild
}

TEST(ApplyEventTest, MemberRemove) {
  Store store = sample_store();
  // Removing Bob also drops his voice state. Channels stay because he is not me.
  store.apply(ev<GuildMemberRemoveEvent>(GuildMemberRemove{id(G), id(BOB)}));
  auto g = guild_of(store, G);
  EXPECT_EQ(member_ids(g), V({ME, CAN}));
  EXPECT_EQ(voice_users(g), V({CAN}));
  EXPECT_EQ(channel_ids(g), V({11, 12, 13, 14}));
  // Removing me drops guild 10 entirely, with its channels in the index and caches; guild 40's 41
  // remains.
  store.apply(ev<GuildMemberRemoveEvent>(GuildMemberRemove{id(G), id(ME)}));
  EXPECT_FALSE(store.guild(id(G)));
  EXPECT_EQ(indexed_channels(store), V({41}));
  EXPECT_EQ(cached_channel_ids(store), V({41}));
}

TEST(ApplyEventTest, MyMemberUpdateRecomputes) {
  Store store = sample_store();
  Member without_role = member(ME, G);
  without_role.nick = "me";
  // My update without role 20 recomputes permissions: the everyone deny on 14 now applies to me,
  // so 14 goes.
  store.apply(ev<GuildMemberUpdateEvent>(without_role));
  const auto g = guild_of(store, G);
  EXPECT_EQ(g.members[0].member, without_role);
  EXPECT_EQ(g.members[0].user, user(ME)) << "the user part stays";
  EXPECT_EQ(channel_ids(g), V({11, 12, 13}));
  EXPECT_EQ(permission_channel_ids(g), V({11, 12, 13}));
  EXPECT_EQ(indexed_channels(store), V({11, 12, 13, 41}));
  EXPECT_EQ(cached_channel_ids(store), V({11, 12, 13, 41}));
  // Someone else's update only replaces the record; an unknown member adds nobody.
  store.apply(ev<GuildMemberUpdateEvent>(member(BOB, G, {20})));
  store.apply(ev<GuildMemberUpdateEvent>(member(9, G)));
  EXPECT_EQ(member_ids(guild_of(store, G)), V({ME, BOB, CAN}));
  EXPECT_EQ(guild_of(store, G).members[1].member.role_ids, std::vector<Snowflake>{id(20)});
}

TEST(ApplyEventTest, VoiceStates) {
  Store store = sample_store();
  // Bob already had a state in 13. His update removes the old entry and appends the new one,
  // giving Can, Bob.
  store.apply(ev<VoiceStateUpdateEvent>(voice_state(BOB, G, 13)));
  EXPECT_EQ(voice_users(guild_of(store, G)), V({CAN, BOB})) << "a new state goes to the end";
  // A state without a channel removes that user's entry.
  store.apply(ev<VoiceStateUpdateEvent>(voice_state(CAN, G, std::nullopt)));
  EXPECT_EQ(voice_users(guild_of(store, G)), V({BOB}));
  // A state naming unknown guild 77 leaves guild 10 untouched.
  store.apply(ev<VoiceStateUpdateEvent>(voice_state(ME, 77, 13)));
  EXPECT_EQ(voice_users(guild_of(store, G)), V({BOB}));
}

TEST(ApplyEventTest, PresenceVersions) {
  // Bob's sample presence has version 5. An update applies when its version is at least that, and
  // only to a relationship that already has a presence.
  struct Case {
    const char* name;
    std::uint64_t user;
    std::uint64_t version;
    bool applied;
  };
  const Case cases[] = {
      {"older is ignored", BOB, 4, false},          {"equal is applied", BOB, 5, true},
      {"newer is applied", BOB, 6, true},           {"a friend without a presence gets none", CAN, 9, false},
      {"a stranger changes nothing", 77, 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store store = sample_store();
    const auto before = store.relationships();
    store.apply(
        ev<PresenceUpdateEvent>(PresenceUpdate{id(c.user), PresenceStatus::Idle, c.version, {Platform::Linux}}));
    const auto after = store.relationships();
    if (c.applied) {
      // Bob is relationship 0, so an applied update shows there.
      EXPECT_EQ(after[0].presence, (PresenceUpdate{id(BOB), PresenceStatus::Idle, c.version, {Platform::Linux}}));
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

TEST(ApplyEventTest, StatusAndUser) {
  Store store = sample_store();
  store.apply(ev<StatusSettingUpdateEvent>(StatusSetting::Invisible));
  EXPECT_EQ(store.status(), StatusSetting::Invisible);

  // Re-inserting guild 40 with me at index 1 gives the user update a second guild to reach.
  store.insert_guild(guild(H, {41}, {BOB, ME}));
  User me = user(ME, "new name");
  store.apply(ev<UserUpdateEvent>(me));
  EXPECT_EQ(store.me(), me);
  EXPECT_EQ(guild_of(store, G).members[0].user, me);
  EXPECT_EQ(guild_of(store, H).members[1].user, me);
  EXPECT_EQ(store.dms()[0].recipients[0], user(ME)) << "recipients are not updated";

  User bob = user(BOB, "bobby");
  // Another user's update reaches relationships and guild members but leaves me() alone.
  store.apply(ev<UserUpdateEvent>(bob));
  EXPECT_EQ(store.relationships()[0].user, bob);
  EXPECT_EQ(guild_of(store, H).members[0].user, bob);
  EXPECT_EQ(store.me(), me);
}

TEST(ApplyEventTest, GuildCreateAndUpdate) {
  Store store = sample_store();
  // Creating guild 40 again replaces it: 42 is indexed, while 41 leaves both the index and the
  // caches, and 42 gets no cache.
  store.apply(ev<GuildCreateEvent>(guild(H, {42}, {ME})));
  EXPECT_EQ(indexed_channels(store), V({11, 12, 13, 14, 42}));
  EXPECT_EQ(cached_channel_ids(store), V({11, 12, 13, 14}));
  // A new owner does not recompute: channel 14 stays although I am now the owner.
  Guild changed = guild_of(store, G).guild;
  changed.owner_id = id(ME);
  changed.name = "renamed";
  store.apply(ev<GuildUpdateEvent>(changed));
  const auto g = guild_of(store, G);
  EXPECT_EQ(g.guild, changed);
  // Permissions keep the everyone grant computed before.
  EXPECT_EQ(g.permissions.get(), VIEW | SEND | CONNECT);
  // An update for an unknown guild does not create it.
  store.apply(ev<GuildUpdateEvent>(Guild{id(77)}));
  EXPECT_FALSE(store.guild(id(77)));
}

TEST(ApplyEventTest, RolesAreSortedAndRecomputed) {
  Store store = sample_store();
  store.apply(ev<GuildRoleCreateEvent>(role(30, G, 0, 1)));
  store.apply(ev<GuildRoleCreateEvent>(role(25, G, 0, 1)));
  store.apply(ev<GuildRoleUpdateEvent>(role(20, G, 0, -1)));  // everyone is 0: -1 sorts first
  V roles;
  for (const auto& r : guild_of(store, G).roles) roles.push_back(r.id.get());
  // Roles sort by position, then by id: 20 at -1, G at 0, then 25 and 30, both at 1, by id.
  EXPECT_EQ(roles, V({20, G, 25, 30}));
  // Taking viewing away from everyone through the role leaves only 14 (role 20 allows it).
  Role everyone = role(G, G, SEND, 0);
  store.apply(ev<GuildRoleUpdateEvent>(everyone));
  const auto g = guild_of(store, G);
  EXPECT_EQ(channel_ids(g), V({14}));
  // Voice channel 13 went with the lost VIEW, so its states did too.
  EXPECT_TRUE(g.voice_states.empty());
  // Guild-wide permissions drop to the everyone role's SEND, since role 20 grants none.
  EXPECT_EQ(g.permissions.get(), SEND);
  EXPECT_EQ(indexed_channels(store), V({14, 41}));
  EXPECT_EQ(cached_channel_ids(store), V({14, 41}));
}

TEST(ApplyEventTest, DeletingTheOnlyRoleThatShowedAChannelRemovesIt) {
  Store store = sample_store();
  // The delete strips role 20 from my role list and from the roles, then recomputes, so 14 is
  // denied.
  store.apply(ev<GuildRoleDeleteEvent>(GuildRoleDelete{id(G), id(20)}));
  const auto g = guild_of(store, G);
  EXPECT_TRUE(g.members[0].member.role_ids.empty());
  // Only the everyone role remains.
  EXPECT_EQ(g.roles.size(), 1u);
  EXPECT_EQ(channel_ids(g), V({11, 12, 13}));
  EXPECT_EQ(g.channels.size(), 3u);
  // The overwrites naming the role stay on the channels that remain.
  EXPECT_FALSE(store.guild_of_channel(id(14)));
  EXPECT_FALSE(store.message_cache(id(14)));
}

TEST(ApplyEventTest, RoleEventsOfAnUnknownGuildStillReindex) {
  Store store = sample_store();
  // Channel 11 listed by a second guild, then dropped by it: 11 leaves the index although
  // guild 10 still lists it.
  store.insert_guild(guild(50, {11}));
  store.insert_guild(guild(50, {}));
  ASSERT_FALSE(store.guild_of_channel(id(11)));
  // A role event for unknown guild 77 still rebuilds the index from every guild, so 11 maps back
  // to guild 10.
  store.apply(ev<GuildRoleUpdateEvent>(role(5, 77, 0)));
  EXPECT_EQ(store.guild_of_channel(id(11)), id(G));
  store.insert_guild(guild(50, {12}));
  store.insert_guild(guild(50, {}));
  // A role delete does the same for 12.
  store.apply(ev<GuildRoleDeleteEvent>(GuildRoleDelete{id(77), id(5)}));
  EXPECT_EQ(store.guild_of_channel(id(12)), id(G));
}

TEST(ApplyEventTest, DirectMessagesAndRelationships) {
  Store store = sample_store();
  DmChannel renamed{id(52)};
  renamed.name = "n";
  // Updating 52 keeps its place in the list.
  store.apply(ev<DmUpdateEvent>(renamed));
  V dms;
  for (const auto& d : store.dms()) dms.push_back(d.id.get());
  EXPECT_EQ(dms, V({50, 51, 52}));
  // Creating 52 again moves it to the front, and deleting 51 then leaves 52, 50.
  store.apply(ev<DmCreateEvent>(renamed));
  store.apply(ev<DmDeleteEvent>(DmDelete{id(51)}));
  dms.clear();
  for (const auto& d : store.dms()) dms.push_back(d.id.get());
  EXPECT_EQ(dms, V({52, 50}));

  Relationship now_friend{user(CAN), RelationshipKind::Friend, Timestamp(5), std::nullopt};
  store.apply(ev<RelationshipAddEvent>(now_friend));
  Relationship bob_again{user(BOB), RelationshipKind::Incoming, Timestamp(6), std::nullopt};
  store.apply(ev<RelationshipAddEvent>(bob_again));
  // User 8 has no relationship yet, so this one is appended as the third.
  store.apply(ev<RelationshipAddEvent>(Relationship{user(8)}));
  auto rels = store.relationships();
  ASSERT_EQ(rels.size(), 3u);
  EXPECT_EQ(rels[0], bob_again) << "replaced whole, the absent presence included";
  EXPECT_EQ(rels[1], now_friend);
  // Removing Bob leaves Can first, followed by user 8.
  store.apply(ev<RelationshipRemoveEvent>(RelationshipRemove{id(BOB)}));
  rels = store.relationships();
  ASSERT_EQ(rels.size(), 2u);
  EXPECT_EQ(rels[0].user.id, id(CAN));
}

TEST(ApplyEventTest, TypingNudgeAndUnknownChangeNothing) {
  Store store = sample_store();
  const std::string before = state_text(store);
  // Typing, nudge and unknown events must not alter any stored state.
  store.apply(ev<TypingStartEvent>(TypingStart{id(11), id(BOB)}));
  store.apply(ev<NudgeEvent>(Nudge{id(G), user(BOB)}));
  store.apply(Event{UnknownEvent{"later"}});
  EXPECT_EQ(state_text(store), before);
}

// Every kind with an empty payload, on an empty store and on a full one: nothing throws,
// and the store stays consistent.
TEST(ApplyEventTest, EveryKindWithAnEmptyPayloadIsHarmless) {
  // Applies a value-initialised alternative of each Event index in index order, so a new kind is
  // covered without editing this test.
  auto apply_all = [](Store& store) {
    [&]<std::size_t... I>(std::index_sequence<I...>) { (store.apply(Event{std::in_place_index<I>}), ...); }
    (std::make_index_sequence<std::variant_size_v<Event>>{});
  };
  Store empty(200);
  EXPECT_NO_THROW(apply_all(empty));
  // The empty store must still have nothing indexed.
  EXPECT_TRUE(empty.channel_index().empty());
  Store full = sample_store();
  EXPECT_NO_THROW(apply_all(full));
  V indexed;
  // After every kind has been applied, the index must match exactly the channels the guilds list,
  // sorted by id.
  for (const auto& g : full.guilds())
    for (const auto& c : g.channels) indexed.push_back(c.id.get());
  std::sort(indexed.begin(), indexed.end());
  EXPECT_EQ(indexed_channels(full), indexed);
}

}  // namespace
}  // namespace zun::client_core
