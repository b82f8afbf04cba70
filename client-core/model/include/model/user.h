/*
 * An account profile as a value type with member-wise equality and a json record naming each
 * member's camelCase key.
 */
#pragma once
// The profile of one account.

#include <optional>
#include <string>

#include "base/json/record.h"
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

  static constexpr auto json_record() {
    using namespace zun::json;
    // Only bot is marked defaulted; the four std::optional strings carry no such mark.
    return record("User", field<&User::id>("id"), field<&User::username>("username"),
                  field<&User::display_name>("displayName"), field<&User::avatar>("avatar"),
                  field<&User::banner>("banner"), field<&User::bio>("bio"), field<&User::bot>("bot").defaulted());
  }
};

}  // namespace zun::model
