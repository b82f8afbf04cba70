/*
 * Tests two helpers from the voice join model. `room_guild_id` takes the guild id out of a room
 * name, and `remember_voice_connection` records the current voice connection in an
 * `OwnVoiceConnections` and appends it to a bounded history. Table rows give the exact room names
 * that are accepted and rejected. Three plain tests trace how the history fills, drops its oldest
 * entry and reacts to a join without an id.
 */
#include <cstdint>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "model/voice_join.h"

namespace zun::model {
namespace {

// An empty `guild` means the name must be rejected.
struct RoomCase {
  std::string_view room;
  std::optional<std::uint64_t> guild;
};

class RoomGuildIdTest : public testing::TestWithParam<RoomCase> {};

TEST_P(RoomGuildIdTest, TakesTheFirstNumberOfAWellFormedName) {
  const auto& c = GetParam();
  const auto got = room_guild_id(c.room);
  if (c.guild) {
    ASSERT_TRUE(got.has_value()) << c.room;
    EXPECT_EQ(*got, Snowflake(*c.guild)) << c.room;
  } else {
    EXPECT_FALSE(got.has_value()) << c.room;
  }
}

// Accepted names are lowercase "v_" followed by exactly two unsigned decimal numbers joined by
// "_", each without sign, space or leading zero (a lone 0 is allowed) and each fitting a u64. The
// first number is the guild, so "v_12_34" gives 12. An overflow in either part rejects the name.
INSTANTIATE_TEST_SUITE_P(
    Names, RoomGuildIdTest,
    testing::Values(RoomCase{"v_12_34", 12}, RoomCase{"v_0_0", 0}, RoomCase{"v_1_0", 1},
                    RoomCase{"v_18446744073709551615_18446744073709551615", UINT64_C(18446744073709551615)},
                    RoomCase{"v_012_34", std::nullopt}, RoomCase{"v_12_034", std::nullopt},
                    RoomCase{"v_00_1", std::nullopt}, RoomCase{"v_12", std::nullopt}, RoomCase{"v_12_3x", std::nullopt},
                    RoomCase{"lobby", std::nullopt}, RoomCase{"", std::nullopt}, RoomCase{"v_", std::nullopt},
                    RoomCase{"v__1", std::nullopt}, RoomCase{"v_1_", std::nullopt}, RoomCase{"v_1_2_3", std::nullopt},
                    RoomCase{"V_1_2", std::nullopt}, RoomCase{"v_+1_2", std::nullopt}, RoomCase{"v_-1_2", std::nullopt},
                    RoomCase{"v_ 1_2", std::nullopt}, RoomCase{"xv_1_2", std::nullopt},
                    RoomCase{"v_18446744073709551616_1", std::nullopt},
                    RoomCase{"v_1_18446744073709551616", std::nullopt},
                    RoomCase{"v_99999999999999999999_1", std::nullopt}));

TEST(RememberVoiceConnectionTest, HistoryKeepsTheLast32) {
  OwnVoiceConnections own;
  // Thirty-three ids go in against a limit of 32, so the oldest, id 1, is dropped.
  for (std::uint64_t id = 1; id <= 33; ++id) {
    remember_voice_connection(own, Snowflake(id));
  }
  ASSERT_EQ(own.history.size(), OwnVoiceConnections::kHistoryLimit);
  EXPECT_EQ(own.history.front(), Snowflake(2));
  EXPECT_EQ(own.history.back(), Snowflake(33));
  for (std::size_t i = 0; i < own.history.size(); ++i) {
    // The element at index i holds id i + 2: oldest first, newest last.
    EXPECT_EQ(own.history[i], Snowflake(i + 2));
  }
  EXPECT_EQ(own.current, Snowflake(33));
}

TEST(RememberVoiceConnectionTest, JoinWithoutIdClearsCurrentAndKeepsHistory) {
  OwnVoiceConnections own;
  remember_voice_connection(own, Snowflake(5));
  remember_voice_connection(own, Snowflake(6));
  // Joining without an id clears `current` but leaves the history untouched.
  remember_voice_connection(own, std::nullopt);
  EXPECT_FALSE(own.current.has_value());
  ASSERT_EQ(own.history.size(), 2u);
  EXPECT_EQ(own.history[0], Snowflake(5));
  EXPECT_EQ(own.history[1], Snowflake(6));
}

TEST(RememberVoiceConnectionTest, RepeatedIdIsKeptEachTime) {
  OwnVoiceConnections own;
  remember_voice_connection(own, Snowflake(7));
  remember_voice_connection(own, Snowflake(7));
  // The history does not remove duplicates: the same id is appended each time.
  EXPECT_EQ(own.history.size(), 2u);
}

}  // namespace
}  // namespace zun::model
