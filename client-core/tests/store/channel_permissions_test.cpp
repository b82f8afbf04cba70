// Permissions of a member in a guild and its channels: the listed cases, a brute-force
// reference written flag by flag from the rules in prose, and the snapshot recompute.

#include <bit>
#include <random>

#include <gtest/gtest.h>

#include "client_core/channel_permissions.h"
#include "store_samples.h"

namespace zun::client_core {
namespace {

using namespace samples;

// G also serves as the everyone role's id, so the reference below treats a role overwrite aimed at
// G as the everyone level and never adds a held role G twice.
constexpr std::uint64_t G = 10;     // guild, and its everyone role
constexpr std::uint64_t ME = 1;     // the member
constexpr std::uint64_t OTHER = 2;  // another member
// BAN and ADMIN lie outside the overwritable mask 0x23FFFF used by the reference, so no overwrite
// can add or remove them; SPEAK and 0x8000 lie inside 0xFF00, the range the voice rule clears.
constexpr std::uint64_t VIEW = 0x1, SEND = 0x2, HISTORY = 0x4, ATTACH = 0x8, EMBED = 0x10, REACT = 0x20, MENTION = 0x40,
                        CONNECT = 0x100, SPEAK = 0x200, BAN = 0x100000, ADMIN = 0x1000000;

// The guild starts with no channels and no members; the extra roles go after the roles guild()
// already put in the list, which BasePermissions clears to remove the everyone role.
GuildSnapshot snapshot_with(std::uint64_t everyone, std::vector<Role> roles, std::uint64_t owner = 999) {
  GuildSnapshot g = guild(G, {}, {}, owner, everyone);
  for (auto& r : roles) g.roles.push_back(r);
  return g;
}

// Builds channel 100 of guild G at position 0 and returns the raw bits, with a fresh
// PermissionContext on every call.
std::uint64_t in_channel(const GuildSnapshot& g, const Member& m, ChannelKind kind,
                         std::vector<PermissionOverwrite> overwrites) {
  return PermissionContext(g).channel_permissions(m, channel(100, G, 0, kind, std::move(overwrites))).get();
}

TEST(ChannelPermissionsTest, ListedCases) {
  struct Case {
    const char* name;
    std::uint64_t everyone;
    std::vector<Role> roles;
    std::vector<std::uint64_t> held;
    std::uint64_t owner;
    ChannelKind kind;
    std::vector<PermissionOverwrite> overwrites;
    std::uint64_t want;
  };
  // Serves both as an overwrite that touches every flag and as the expected result for owners and
  // administrators.
  const std::uint64_t all = ALL_PERMISSIONS.get();
  // Worked case: the everyone role holds 0x7F and its overwrite denies SEND; the send rule then
  // also clears ATTACH, EMBED and MENTION, which leaves VIEW|HISTORY|REACT. In the voice case,
  // SPEAK, 0x400 and 0x8000 go because CONNECT is missing; a text channel keeps them.
  const Case cases[] = {
      {"owner beats every overwrite",
       0,
       {},
       {},
       ME,
       ChannelKind::Text,
       {role_overwrite(G, 0, VIEW), member_overwrite(ME, 0, all)},
       all},
      {"administrator through the everyone role",
       ADMIN,
       {},
       {},
       999,
       ChannelKind::Text,
       {member_overwrite(ME, 0, VIEW)},
       all},
      {"administrator through a held role",
       VIEW,
       {role(20, G, ADMIN)},
       {20},
       999,
       ChannelKind::Voice,
       {role_overwrite(G, 0, all)},
       all},
      {"role overwrite allows what everyone's denies",
       VIEW | SEND,
       {role(20, G, 0)},
       {20},
       999,
       ChannelKind::Text,
       {role_overwrite(G, 0, VIEW), role_overwrite(20, VIEW, 0)},
       VIEW | SEND},
      {"member overwrite denies it again",
       VIEW | SEND,
       {role(20, G, 0)},
       {20},
       999,
       ChannelKind::Text,
       {role_overwrite(G, 0, VIEW), role_overwrite(20, VIEW, 0), member_overwrite(ME, 0, VIEW)},
       0},
      {"allowed and denied in one overwrite is denied",
       VIEW | SEND,
       {},
       {},
       999,
       ChannelKind::Text,
       {role_overwrite(G, SEND, SEND)},
       VIEW},
      {"a role not held does nothing",
       VIEW,
       {role(20, G, 0)},
       {},
       999,
       ChannelKind::Text,
       {role_overwrite(20, 0, VIEW)},
       VIEW},
      {"another member's overwrite does nothing",
       VIEW,
       {},
       {},
       999,
       ChannelKind::Text,
       {member_overwrite(OTHER, 0, VIEW)},
       VIEW},
      {"a guild-level flag is not granted",
       VIEW | SEND,
       {},
       {},
       999,
       ChannelKind::Text,
       {role_overwrite(G, BAN, 0)},
       VIEW | SEND},
      {"a guild-level flag is not taken",
       VIEW | SEND | BAN,
       {},
       {},
       999,
       ChannelKind::Text,
       {role_overwrite(G, 0, BAN)},
       VIEW | SEND | BAN},
      {"view without send clears the sending flags",
       VIEW | SEND | HISTORY | ATTACH | EMBED | REACT | MENTION,
       {},
       {},
       999,
       ChannelKind::Text,
       {role_overwrite(G, 0, SEND)},
       VIEW | HISTORY | REACT},
      {"voice without connect has no voice flags",
       VIEW | SEND | SPEAK | 0x400 | 0x8000,
       {},
       {},
       999,
       ChannelKind::Voice,
       {},
       VIEW | SEND},
      {"the same flags on a text channel stay",
       VIEW | SEND | SPEAK | 0x400 | 0x8000,
       {},
       {},
       999,
       ChannelKind::Text,
       {},
       VIEW | SEND | SPEAK | 0x400 | 0x8000},
      {"a deleted role gives nothing", VIEW, {}, {55}, 999, ChannelKind::Text, {}, VIEW},
      {"the guild id among the roles adds nothing twice", VIEW, {}, {G}, 999, ChannelKind::Text, {}, VIEW},
      {"no view is zero", SEND | HISTORY, {}, {}, 999, ChannelKind::Text, {}, 0},
  };
  // Each case gets its own snapshot, and the trace names the failing case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GuildSnapshot g = snapshot_with(c.everyone, c.roles, c.owner);
    EXPECT_EQ(in_channel(g, member(ME, G, c.held), c.kind, c.overwrites), c.want);
  }
}

// Base permissions ignore channels. Role 22 belongs to guild 77 and is skipped; member 999 is the
// owner and gets ALL_PERMISSIONS; a membership of guild 11 gets 0 even though role 20 is held.
TEST(ChannelPermissionsTest, BasePermissions) {
  const GuildSnapshot g = snapshot_with(VIEW, {role(20, G, SEND), role(21, G, BAN), role(22, 77, ADMIN)}, 999);
  const PermissionContext context(g);
  EXPECT_EQ(context.base_permissions(member(ME, G, {20, 21})).get(), VIEW | SEND | BAN);
  EXPECT_EQ(context.base_permissions(member(ME, G, {22})).get(), VIEW) << "a role of another guild is skipped";
  EXPECT_EQ(context.base_permissions(member(999, G)), ALL_PERMISSIONS);
  EXPECT_EQ(context.base_permissions(member(ME, 11, {20})).get(), 0u);
  // Two roles with one id: the later one counts.
  const GuildSnapshot twice = snapshot_with(VIEW, {role(20, G, SEND), role(20, G, HISTORY)});
  // Only the second role with id 20 counts, so SEND is absent and HISTORY is present.
  EXPECT_EQ(PermissionContext(twice).base_permissions(member(ME, G, {20})).get(), VIEW | HISTORY);
  GuildSnapshot no_everyone = snapshot_with(VIEW, {});
  // Emptying the role list removes the everyone role, so base is 0 even though the snapshot was
  // built with VIEW.
  no_everyone.roles.clear();
  EXPECT_EQ(PermissionContext(no_everyone).base_permissions(member(ME, G)).get(), 0u);
}

// Allowing VIEW through both the everyone overwrite and the member overwrite cannot help a member
// whose entry names guild 11.
TEST(ChannelPermissionsTest, AMembershipOfAnotherGuildGetsNothingAnywhere) {
  const GuildSnapshot g = snapshot_with(VIEW | SEND, {});
  EXPECT_EQ(
      in_channel(g, member(ME, 11), ChannelKind::Text, {role_overwrite(G, VIEW, 0), member_overwrite(ME, VIEW, 0)}),
      0u);
  // A channel of another guild is never viewable either.
  EXPECT_EQ(PermissionContext(g).channel_permissions(member(ME, G), channel(100, 11)).get(), 0u);
}

// ---------------------------------------------------------------- brute force

// One flag at a time, as the rules read: the owner and administrators get everything;
// otherwise the base flag passes through the everyone, role and member levels, where a
// grant of the level wins over its denials and any level with either overrides the one
// before; only overwritable flags are touched; then the view, send and connect rules.
std::uint64_t reference(std::uint64_t everyone, const std::vector<Role>& roles, const Member& m, std::uint64_t owner,
                        ChannelKind kind, const std::vector<PermissionOverwrite>& overwrites) {
  // all is the 25 named bits and overwritable is the mask of flags that overwrites may change;
  // every other bit keeps its base value.
  const std::uint64_t all = 0x1FFFFFF, overwritable = 0x23FFFF;
  // The guild check comes before the owner check, so a membership of another guild yields 0 even
  // for the owner's id.
  if (m.guild_id != id(G)) return 0;
  if (m.user_id == id(owner)) return all;
  std::uint64_t base = everyone;
  // A held id without a role, such as 55 or 66, adds nothing. Role ids are distinct in the
  // randomized test, so each held id matches at most one role.
  for (const auto& held : m.role_ids)
    for (const auto& r : roles)
      if (r.id == held && r.id != id(G)) base |= r.permissions.get();
  // Administrator is decided on base flags before any overwrite, so no overwrite can take it away.
  if (base & 0x1000000) return all;
  std::uint64_t p = 0;
  // All 64 bits are walked, so an unnamed bit such as 1<<40 passes through as the base set it.
  for (int bit = 0; bit < 64; ++bit) {
    const std::uint64_t f = 1ULL << bit;
    bool on = (base & f) != 0;
    if (f & overwritable) {
      // Levels run in order: everyone (0), held roles (1), the member (2). A later level overrides
      // an earlier one only for the flags it mentions.
      for (int level = 0; level < 3; ++level) {
        bool grant = false, deny = false;
        for (const auto& o : overwrites) {
          const bool is_role = o.target.kind() == OverwriteTargetKind::Role;
          const Snowflake t = o.target.id();
          bool applies = false;
          if (level == 0) applies = is_role && t == id(G);
          if (level == 1)
            applies = is_role && t != id(G) && std::find(m.role_ids.begin(), m.role_ids.end(), t) != m.role_ids.end();
          if (level == 2) applies = !is_role && t == m.user_id;
          if (!applies) continue;
          // Within one level the overwrites merge: any denial sets deny, but an allow counts only
          // from an overwrite that does not also deny the flag. So role 20 allowing SEND and role
          // 21 denying SEND leaves SEND on.
          const bool allows = (o.allow.get() & f) != 0, denies = (o.deny.get() & f) != 0;
          if (denies) deny = true;
          if (allows && !denies) grant = true;
        }
        // A grant at a level beats denials at that same level. With neither, the flag keeps the
        // value it had from the previous level.
        if (grant) on = true;
        else if (deny) on = false;
      }
    }
    if (on) p |= f;
  }
  // These rules run only after the owner and administrator returns, so those results keep every
  // bit.
  if (!(p & VIEW)) return 0;
  // These are the same four bits, 0x5A, that the send rule strips.
  if (!(p & SEND)) p &= ~(SEND | ATTACH | EMBED | MENTION);
  // 0xFF00 includes CONNECT, SPEAK and MOVE's bit 0x8000.
  if (kind == ChannelKind::Voice && !(p & CONNECT)) p &= ~0xFF00ULL;
  return p;
}

TEST(ChannelPermissionsTest, AgreesWithTheFlagByFlagReference) {
  // Flags that matter to the rules, one outside the overwritable set and one unnamed.
  const std::uint64_t pool[] = {VIEW,   SEND,    ATTACH,   MENTION, CONNECT, SPEAK,
                                0x8000, 0x20000, 0x200000, BAN,     ADMIN,   1ULL << 40};
  // A fixed seed makes every case reproducible. Because draws follow loop order, reordering the
  // loops changes every generated case.
  std::mt19937_64 rng(20261216);
  // Each pool flag is included on its own with probability percent/100.
  auto flags = [&](int percent) {
    std::uint64_t out = 0;
    for (auto f : pool)
      if (static_cast<int>(rng() % 100) < percent) out |= f;
    return out;
  };
  // Overwrite targets: everyone, each of three roles, a role the guild lacks, me, another member.
  const std::uint64_t role_ids[] = {20, 21, 22};
  // The final count proves that no loop exited early: 6·8·128·2·2 = 24576 comparisons.
  std::size_t checked = 0;
  for (int trial = 0; trial < 6; ++trial) {
    // The bits of held_mask pick which of roles 20, 21 and 22 are held; the seven bits of
    // target_mask pick which entries of targets get an overwrite.
    for (unsigned held_mask = 0; held_mask < 8; ++held_mask) {
      for (unsigned target_mask = 0; target_mask < 128; ++target_mask) {
        for (int owner_case = 0; owner_case < 2; ++owner_case) {
          for (ChannelKind kind : {ChannelKind::Text, ChannelKind::Voice}) {
            // Administrator shows up in a role about one time in twenty.
            std::vector<Role> roles;
            // ADMIN survives only when flags(35) picked it and the 1-in-20 draw also hits, so most
            // roles are not administrators.
            for (auto r : role_ids) roles.push_back(role(r, G, flags(35) & ((rng() % 20 == 0) ? ~0ULL : ~ADMIN)));
            // ADMIN is always stripped from everyone, so administrator can arise only through a
            // held role. VIEW is forced three times in four so that most cases reach the overwrite
            // logic.
            const std::uint64_t everyone = (flags(50) | (rng() % 4 ? VIEW : 0)) & ~ADMIN;
            std::vector<std::uint64_t> held;
            for (int i = 0; i < 3; ++i)
              if (held_mask & (1u << i)) held.push_back(role_ids[i]);
            // held_mask 5 holds roles 20 and 22 plus 66. Because targets include 66, that case
            // checks that an overwrite for a held but missing role still applies.
            if (held_mask == 5) held.push_back(66);  // a deleted role
            const Member m = member(ME, G, held);
            std::vector<PermissionOverwrite> overwrites;
            // The first five targets are role overwrites (G, the three roles, 66) and the last two
            // are member overwrites (ME, OTHER).
            const std::uint64_t targets[] = {G, 20, 21, 22, 66, ME, OTHER};
            for (int t = 0; t < 7; ++t) {
              if (!(target_mask & (1u << t))) continue;
              const std::uint64_t allow = flags(30), deny = flags(30);
              overwrites.push_back(t < 5 ? role_overwrite(targets[t], allow, deny)
                                         : member_overwrite(targets[t], allow, deny));
              // Sometimes a second overwrite for the same target.
              if (rng() % 5 == 0)
                overwrites.push_back(t < 5 ? role_overwrite(targets[t], flags(20), flags(20))
                                           : member_overwrite(targets[t], flags(20), flags(20)));
            }
            // Shuffling checks that the result does not depend on the order of overwrites.
            std::shuffle(overwrites.begin(), overwrites.end(), rng);
            const std::uint64_t owner = owner_case ? ME : 999;
            GuildSnapshot g = snapshot_with(everyone, roles, owner);
            const std::uint64_t got = in_channel(g, m, kind, overwrites);
            const std::uint64_t want = reference(everyone, roles, m, owner, kind, overwrites);
            // The assertion stops at the first mismatch; the printed loop indices, together with
            // the fixed seed, locate it.
            ASSERT_EQ(got, want) << "trial " << trial << " held " << held_mask << " targets " << target_mask
                                 << " owner " << owner_case << " kind " << static_cast<int>(kind);
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_EQ(checked, 6u * 8 * 128 * 2 * 2);
}

// ---------------------------------------------------------------- recompute

TEST(RecomputePermissionsTest, KeepsChannelOrderAndDropsVoiceStatesOutside) {
  // Members ME and OTHER; everyone holds VIEW|SEND. Channel 101 hides from everyone, and 104
  // denies SEND to ME, which leaves VIEW.
  GuildSnapshot g = guild(G, {}, {ME, OTHER}, 999, VIEW | SEND);
  g.roles.push_back(role(20, G, 0));
  g.channels = {channel(103, G, 0), channel(101, G, 1, ChannelKind::Text, {role_overwrite(G, 0, VIEW)}),
                channel(102, G, 2, ChannelKind::Voice),
                channel(104, G, 3, ChannelKind::Text, {member_overwrite(ME, 0, SEND)})};
  // OTHER sits in hidden channel 101, user 3 is in no channel, and user 4 is in unknown channel
  // 555. All three are dropped, and only ME's state in 102 survives.
  g.voice_states = {voice_state(OTHER, G, 101), voice_state(ME, G, 102), voice_state(3, G, std::nullopt),
                    voice_state(4, G, 555)};
  // Cleared so the expectation shows that recompute rebuilds the list rather than patching it.
  g.channel_permissions.clear();
  recompute_permissions(g, id(ME));
  // The guild-level value is the base permissions, unaffected by any overwrite.
  EXPECT_EQ(g.permissions.get(), VIEW | SEND);
  ASSERT_EQ(g.channels.size(), 3u);
  // The survivors keep their original order, 103, 102, 104, and are not sorted by id.
  EXPECT_EQ(g.channels[0].id, id(103));
  EXPECT_EQ(g.channels[1].id, id(102));
  EXPECT_EQ(g.channels[2].id, id(104));
  // Voice channel 102 keeps VIEW|SEND: the missing CONNECT clears only 0xFF00, which neither flag
  // touches.
  const std::vector<ChannelPermissions> want = {{id(103), Permissions(VIEW | SEND)},
                                                {id(102), Permissions(VIEW | SEND)},
                                                {id(104), Permissions(VIEW)}};
  EXPECT_EQ(g.channel_permissions, want);
  ASSERT_EQ(g.voice_states.size(), 1u);
  EXPECT_EQ(g.voice_states[0].user_id, id(ME));
}

TEST(RecomputePermissionsTest, AMemberOfAnotherGuildLosesEverything) {
  GuildSnapshot g = guild(G, {101, 102}, {}, 999, VIEW);
  // ME's member entry names guild 11, so the everyone overwrite allowing VIEW on channel 101 does
  // not help.
  g.members.push_back(GuildMember{member(ME, 11), user(ME)});
  g.channels[0].permission_overwrites = {role_overwrite(G, VIEW, 0)};
  g.voice_states = {voice_state(OTHER, G, 101)};
  recompute_permissions(g, id(ME));
  EXPECT_TRUE(g.channels.empty());
  EXPECT_TRUE(g.channel_permissions.empty());
  EXPECT_TRUE(g.voice_states.empty());
  EXPECT_EQ(g.permissions.get(), 0u);
}

TEST(RecomputePermissionsTest, AUserWithoutAMemberEntryChangesNothing) {
  GuildSnapshot g = guild(G, {101}, {OTHER}, 999, 0);
  // Only OTHER has a member entry, so the snapshot must come out identical to this copy.
  const GuildSnapshot before = g;
  recompute_permissions(g, id(ME));
  EXPECT_EQ(g, before);
}

}  // namespace
}  // namespace zun::client_core
