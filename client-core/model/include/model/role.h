/*
 * A guild role as a plain value: defaulted equality compares all eight members, and json_record
 * maps each one to a camelCase key.
 */
#pragma once
// One role of a guild with the permission bits it grants.

#include <cstdint>
#include <string>

#include "base/json/record.h"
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

  static constexpr auto json_record() {
    using namespace zun::json;
    // None of the eight fields is marked defaulted, unlike the optional ones in the User and
    // VoiceState records.
    return record("Role", field<&Role::id>("id"), field<&Role::guild_id>("guildId"), field<&Role::name>("name"),
                  field<&Role::color>("color"), field<&Role::position>("position"),
                  field<&Role::permissions>("permissions"), field<&Role::hoist>("hoist"),
                  field<&Role::mentionable>("mentionable"));
  }
};

}  // namespace zun::model
