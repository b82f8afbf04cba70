// Randomized round trips: a random record, written, reads back equal, from the compact
// text, the pretty text and the parsed tree. The records are filled through their own
// descriptor tables, so a new field is covered without touching this file. The seed is
// fixed (ZUN_ROUND_TRIP_SEED overrides it) and shown with every failure.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "model/channel.h"
#include "model/dm_channel.h"
#include "model/guild.h"
#include "model/guild_snapshot.h"
#include "model/member.h"
#include "model/message.h"
#include "model/presence.h"
#include "model/relationship.h"
#include "model/role.h"
#include "model/user.h"
#include "model/voice_join.h"
#include "model/voice_state.h"

namespace zun::model {
namespace {

// Random records per type in each test, all drawn from one seeded stream.
constexpr int kRounds = 150;

std::uint64_t seed() {
  // The variable is read as base 10, and text with no digits gives seed 0.
  if (const char* s = std::getenv("ZUN_ROUND_TRIP_SEED")) return std::strtoull(s, nullptr, 10);
  return 20240611;
}

class Random {
 public:
  explicit Random(std::uint64_t s) : rng_(s) {}

  // Returns a uniform value in [0, n-1], so n must be positive for that range to hold.
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }
  // True with probability 1/in, so chance(2) is a coin flip and chance(3) is one in three.
  bool chance(int in) { return below(static_cast<std::uint64_t>(in)) == 0; }

  // Edge values half of the time.
  template <class I>
  I integer() {
    using L = std::numeric_limits<I>;
    switch (below(6)) {
      case 0:
        return L::min();
      case 1:
        return L::max();
      case 2:
        return I{0};
      default:
        return std::uniform_int_distribution<std::conditional_t<std::is_signed_v<I>, std::int64_t, std::uint64_t>>(
            L::min(), L::max())(rng_);
    }
  }

  // Valid UTF-8 with the characters that need escapes or several bytes.
  std::string text() {
    // The pieces cover characters that need escaping (quote, backslash, control bytes, DEL), two-
    // to four-byte UTF-8 sequences and an embedded NUL. The NUL is built with an explicit length
    // because a string_view made from "\0" alone would be empty.
    static constexpr std::string_view kPieces[] = {"a", "Z",  "7",  " ",    "\"",   "\\",
                                                   "/", "\n", "\t", "\x01", "\x1f", "\x7f",
                                                   "é", "ş",  "ğ",  "€",    "😀",    std::string_view("\0", 1)};
    std::string out;
    // From zero to seven pieces, so the empty string is also tested.
    const auto n = below(8);
    for (std::uint64_t i = 0; i < n; ++i) {
      const auto piece = kPieces[below(std::size(kPieces))];
      out.append(piece);
    }
    return out;
  }

 private:
  std::mt19937_64 rng_;
};

// Declared first because `fill` and `fill_record` call each other.
template <class T>
void fill(Random& r, T& out, int depth);

template <json::Record R>
void fill_record(Random& r, R& out, int depth) {
  // Walks the record's descriptor and fills each field through its member pointer. Depth grows by
  // one per record level, which bounds list sizes further down.
  json::RecordCodec<R>::each_field([&](auto, const auto& f) {
    using F = std::remove_cvref_t<decltype(f)>;
    fill(r, out.*F::member, depth + 1);
    return true;
  });
}

template <class T>
void fill(Random& r, T& out, int depth) {
  // bool is tested before `is_integral_v` because bool is itself an integral type.
  if constexpr (std::is_same_v<T, bool>) {
    out = r.chance(2);
  } else if constexpr (std::is_integral_v<T>) {
    out = r.template integer<T>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = r.text();
  } else if constexpr (std::is_same_v<T, Snowflake> || std::is_same_v<T, Permissions> || std::is_same_v<T, Timestamp>) {
    out = T(r.integer<std::uint64_t>());
  } else if constexpr (std::is_same_v<T, Secret<std::string>>) {
    out = Secret<std::string>(r.text());
  } else if constexpr (std::is_same_v<T, OverwriteTarget>) {
    const Snowflake id(r.integer<std::uint64_t>());
    // The coin decides between the role and member targets so both are written and read.
    out = r.chance(2) ? OverwriteTarget::role(id) : OverwriteTarget::member(id);
  } else if constexpr (json::Enumeration<T>) {
    // Picks any declared enumerator, so every written name is read back.
    const auto& entries = json::enum_descriptor<T>.entries;
    out = entries[r.below(entries.size())].value;
  } else if constexpr (json::detail::is_optional_v<T>) {
    // Empty one time in three; otherwise filled at the same depth.
    if (r.chance(3)) {
      out.reset();
    } else {
      fill(r, out.emplace(), depth);
    }
  } else if constexpr (requires { out.emplace_back(); }) {
    out.clear();
    // Below depth 4 a list holds up to three elements, and deeper lists stay empty, which ends the
    // recursion through nested records.
    const auto n = depth > 3 ? 0 : r.below(4);
    for (std::uint64_t i = 0; i < n; ++i) fill(r, out.emplace_back(), depth);
  } else {
    // Any other type is taken as a record with a descriptor.
    fill_record(r, out, depth);
  }
}

template <class T>
class RoundTripTest : public testing::Test {};

using Records = testing::Types<User, Guild, Role, Member, GuildMember, Channel, VoiceSettings, PermissionOverwrite,
                               Message, Attachment, VoiceState, PresenceUpdate, Relationship, DmChannel,
                               ChannelPermissions, GuildSnapshot, VoiceGrants, IceCandidateJson, RegionsResponse>;

// Names each typed test after the record's descriptor name instead of a numeric index.
class RecordNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::string(json::record_descriptor<T>.name);
  }
};
TYPED_TEST_SUITE(RoundTripTest, Records, RecordNames);

TYPED_TEST(RoundTripTest, WrittenFormsReadBackEqual) {
  const auto s = seed();
  Random random(s);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "seed " << s << " round " << round);
    TypeParam record{};
    fill(random, record, 0);
    const std::string compact = json::to_string(record).value();
    // Compact text is read with `from_bytes`, so that reader is covered here and the text reader
    // is covered by the pretty form below.
    const auto from_text = json::from_bytes<TypeParam>(compact);
    ASSERT_TRUE(from_text) << from_text.error().to_string() << "\n" << compact;
    ASSERT_EQ(*from_text, record) << compact;
    // Writing the record read back must give the same bytes, not just an equal record.
    EXPECT_EQ(json::to_string(*from_text).value(), compact);

    const auto from_pretty = json::from_text<TypeParam>(json::to_pretty_string(record).value());
    ASSERT_TRUE(from_pretty) << from_pretty.error().to_string();
    EXPECT_EQ(*from_pretty, record);

    // The same compact text, parsed into a tree, must also read back to an equal record.
    const auto tree = json::parse(compact);
    ASSERT_TRUE(tree) << tree.error().to_string();
    const auto from_tree = json::from_value<TypeParam>(*tree);
    ASSERT_TRUE(from_tree) << from_tree.error().to_string();
    EXPECT_EQ(*from_tree, record) << compact;
  }
}

// The voice join answer has no written form for its secrets: the written text leaves
// them out, and with the token put back it reads as the record without credentials.
TEST(VoiceJoinRoundTripTest, WrittenWithoutSecretsReadsBackEqual) {
  const auto s = seed();
  Random random(s);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "seed " << s << " round " << round);
    VoiceJoinResponse answer{};
    fill(random, answer, 0);
    // The token and any present credentials get a "SECRET" marker so a leak can be found by search
    // in either form.
    answer.token = Secret<std::string>("SECRET-token-" + std::to_string(round));
    for (auto& server : answer.ice_servers) {
      if (server.credential) server.credential = Secret<std::string>("SECRET-cred");
    }
    const std::string written = json::to_string(answer).value();
    // The written form holds neither the marker nor the two keys.
    ASSERT_EQ(written.find("SECRET"), std::string::npos) << written;
    ASSERT_EQ(written.find("\"token\""), std::string::npos) << written;
    ASSERT_EQ(written.find("\"credential\""), std::string::npos) << written;
    EXPECT_EQ(json::debug_string(answer).find("SECRET"), std::string::npos);

    const std::string with_token =
        "{\"token\":" + json::to_string(answer.token.expose()).value() + "," + written.substr(1);
    const auto read = json::from_bytes<VoiceJoinResponse>(with_token);
    ASSERT_TRUE(read) << read.error().to_string() << "\n" << with_token;
    auto expected = answer;
    // Credentials have no written form, so the record read back equals the original with every
    // credential cleared.
    for (auto& server : expected.ice_servers) server.credential.reset();
    EXPECT_EQ(*read, expected) << with_token;
  }
}

}  // namespace
}  // namespace zun::model
