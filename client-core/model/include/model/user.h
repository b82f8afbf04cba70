#pragma once
// The profile of one account.

#include <optional>
#include <string>

#include "model/snowflake.h"

namespace zun::model {

struct User {
  Snowflake id{};
  std::string username;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar;
  std::optional<std::string> banner;
  std::optional<std::string> bio;
  bool bot = false;

  friend bool operator==(const User&, const User&) = default;
};

}  // namespace zun::model
