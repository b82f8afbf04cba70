#pragma once
// One user's membership in one guild, and the membership with its user account.

#include <optional>
#include <string>
#include <vector>

#include "base/json/record.h"
#include "model/snowflake.h"
#include "model/timestamp.h"
#include "model/user.h"

namespace zun::model {

struct Member {
  Snowflake user_id{};
  Snowflake guild_id{};
  std::optional<std::string> nick;
  std::vector<Snowflake> role_ids;
  Timestamp joined_at{};

  friend bool operator==(const Member&, const Member&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("Member", field<&Member::user_id>("userId"), field<&Member::guild_id>("guildId"),
                  field<&Member::nick>("nick"), field<&Member::role_ids>("roleIds").defaulted(),
                  field<&Member::joined_at>("joinedAt"));
  }
};

// The element of a snapshot's member list. No cross-check: member.user_id need not equal user.id.
struct GuildMember {
  Member member;
  User user;

  friend bool operator==(const GuildMember&, const GuildMember&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("GuildMember", field<&GuildMember::member>("member"), field<&GuildMember::user>("user"));
  }
};

}  // namespace zun::model
