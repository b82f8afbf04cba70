#pragma once
// The header of one guild; its channels, roles and members travel beside it in the snapshot.

#include <optional>
#include <string>

#include "base/json/record.h"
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

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("Guild", field<&Guild::id>("id"), field<&Guild::name>("name"), field<&Guild::owner_id>("ownerId"),
                  field<&Guild::plan>("plan"), field<&Guild::icon>("icon"), field<&Guild::banner>("banner"));
  }
};

}  // namespace zun::model
