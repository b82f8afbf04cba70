#pragma once
// The header of one guild; its channels, roles and members travel beside it in the snapshot.

#include <optional>
#include <string>

#include "model/plan_id.h"
#include "model/snowflake.h"

namespace zun::model {

struct Guild {
  Snowflake id{};
  std::string name;
  Snowflake owner_id{};
  PlanId plan{};
  std::optional<std::string> icon;
  std::optional<std::string> banner;

  friend bool operator==(const Guild&, const Guild&) = default;
};

}  // namespace zun::model
