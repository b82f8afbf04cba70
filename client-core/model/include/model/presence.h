/*
 * Declares the wire shape of a user's presence: the status the server reports, the status a user
 * picks for themself, the platforms they are on, and PresenceUpdate, which bundles these with a
 * version. json_enum maps each enum to its JSON names, and json_record does the same for the
 * record's keys. The two status enums are not interchangeable: only the reported one has Offline,
 * and only the chosen one has Invisible.
 */
#pragma once
// One user's presence, with the statuses and platforms it is made of.

#include <cstdint>
#include <vector>

#include "base/json/enumeration.h"
#include "base/json/record.h"
#include "model/snowflake.h"

namespace zun::model {

// The status as the server reports it.
enum class PresenceStatus { Online, Idle, DoNotDisturb, Offline };

// There is no catch-all, so a status name outside these four fails the read.
constexpr auto json_enum(PresenceStatus) {
  return zun::json::enumeration<PresenceStatus>("PresenceStatus", {
                                                                      {PresenceStatus::Online, "online"},
                                                                      {PresenceStatus::Idle, "idle"},
                                                                      {PresenceStatus::DoNotDisturb, "doNotDisturb"},
                                                                      {PresenceStatus::Offline, "offline"},
                                                                  });
}

// The status a user chooses for themself.
enum class StatusSetting { Online, Idle, DoNotDisturb, Invisible };

constexpr auto json_enum(StatusSetting) {
  return zun::json::enumeration<StatusSetting>("StatusSetting", {
                                                                    {StatusSetting::Online, "online"},
                                                                    {StatusSetting::Idle, "idle"},
                                                                    {StatusSetting::DoNotDisturb, "doNotDisturb"},
                                                                    {StatusSetting::Invisible, "invisible"},
                                                                });
}

// Unknown is the catch-all: every other platform name reads as Unknown.
enum class Platform { Windows, MacOs, Linux, Ios, Android, Unknown };

constexpr auto json_enum(Platform) {
  // Both "macos" and "MacOs" read as MacOs; catch_all makes any other name read as Unknown instead
  // of failing.
  return zun::json::enumeration<Platform>("Platform",
                                          {
                                              {Platform::Windows, "windows"},
                                              {Platform::MacOs, "macos", "MacOs"},
                                              {Platform::Linux, "linux"},
                                              {Platform::Ios, "ios"},
                                              {Platform::Android, "android"},
                                              {Platform::Unknown, "unknown"},
                                          })
      .catch_all(Platform::Unknown);
}

struct PresenceUpdate {
  Snowflake user_id{};
  PresenceStatus status{};
  std::uint64_t version = 0;  // a holder keeps an update whose version is equal or higher
  std::vector<Platform> platforms;

  friend bool operator==(const PresenceUpdate&, const PresenceUpdate&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    // userId and status are required; a missing version reads as 0. A missing platforms key reads
    // as empty, and an empty list is left out when written, so [] and a missing key give the same
    // value.
    return record("PresenceUpdate", field<&PresenceUpdate::user_id>("userId"), field<&PresenceUpdate::status>("status"),
                  field<&PresenceUpdate::version>("version").defaulted(),
                  field<&PresenceUpdate::platforms>("platforms").defaulted().omit_when_empty());
  }
};

}  // namespace zun::model
