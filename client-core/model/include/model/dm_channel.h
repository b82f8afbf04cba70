/*
 * Holds one direct-message conversation as a plain record that compares member by member, with
 * json_record naming each member's JSON key for the JSON codec.
 */
#pragma once
// One direct-message conversation, with its users as whole records.

#include <optional>
#include <string>
#include <vector>

#include "base/json/record.h"
#include "model/snowflake.h"
#include "model/user.h"

namespace zun::model {

struct DmChannel {
  Snowflake id{};
  // Whole User records, not identifiers.
  std::vector<User> recipients;
  std::optional<Snowflake> owner_id;
  std::optional<std::string> name;
  std::optional<Snowflake> last_message_id;

  friend bool operator==(const DmChannel&, const DmChannel&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    // Keys are the camelCase forms of the member names, listed in declaration order.
    return record("DmChannel", field<&DmChannel::id>("id"), field<&DmChannel::recipients>("recipients"),
                  field<&DmChannel::owner_id>("ownerId"), field<&DmChannel::name>("name"),
                  field<&DmChannel::last_message_id>("lastMessageId"));
  }
};

}  // namespace zun::model
