#pragma once
// One user's membership in one guild, and the membership with its user account.

#include <optional>
#include <string>
#include <vector>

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
};

// The element of a snapshot's member list. No cross-check: member.user_id need not equal user.id.
struct GuildMember {
  Member member;
  User user;

  friend bool operator==(const GuildMember&, const GuildMember&) = default;
};

}  // namespace zun::model
