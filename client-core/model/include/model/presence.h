#pragma once
// One user's presence, with the statuses and platforms it is made of.

#include <cstdint>
#include <vector>

#include "model/snowflake.h"

namespace zun::model {

// The status as the server reports it.
enum class PresenceStatus { Online, Idle, DoNotDisturb, Offline };

// The status a user chooses for themself.
enum class StatusSetting { Online, Idle, DoNotDisturb, Invisible };

// Unknown is the catch-all: every other platform name reads as Unknown.
enum class Platform { Windows, MacOs, Linux, Ios, Android, Unknown };

struct PresenceUpdate {
  Snowflake user_id{};
  PresenceStatus status{};
  std::uint64_t version = 0;  // a holder keeps an update whose version is equal or higher
  std::vector<Platform> platforms;

  friend bool operator==(const PresenceUpdate&, const PresenceUpdate&) = default;
};

}  // namespace zun::model
