#pragma once
// One role of a guild with the permission bits it grants.

#include <cstdint>
#include <string>

#include "model/permissions.h"
#include "model/snowflake.h"

namespace zun::model {

struct Role {
  Snowflake id{};
  Snowflake guild_id{};
  std::string name;
  std::uint32_t color = 0;
  std::int32_t position = 0;
  Permissions permissions{};
  bool hoist = false;
  bool mentionable = false;

  friend bool operator==(const Role&, const Role&) = default;
};

}  // namespace zun::model
