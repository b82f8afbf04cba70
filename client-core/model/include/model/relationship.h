/*
 * Pairs another user with how the signed-in user stands with them, since when, and their presence
 * when known. It is read and written through json_record, with user, kind and since as required
 * keys.
 */
#pragma once
// One entry of the signed-in user's friend list.

#include <optional>

#include "base/json/enumeration.h"
#include "base/json/record.h"
#include "model/presence.h"
#include "model/timestamp.h"
#include "model/user.h"

namespace zun::model {

enum class RelationshipKind { Friend, Incoming, Outgoing };

constexpr auto json_enum(RelationshipKind) {
  // There is no catch-all, so a kind outside these three names fails the read.
  return zun::json::enumeration<RelationshipKind>("RelationshipKind", {
                                                                          {RelationshipKind::Friend, "friend"},
                                                                          {RelationshipKind::Incoming, "incoming"},
                                                                          {RelationshipKind::Outgoing, "outgoing"},
                                                                      });
}

struct Relationship {
  User user;
  RelationshipKind kind{};
  Timestamp since{};
  std::optional<PresenceUpdate> presence;  // left out when absent, never null

  friend bool operator==(const Relationship&, const Relationship&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("Relationship", field<&Relationship::user>("user"), field<&Relationship::kind>("kind"),
                  field<&Relationship::since>("since"),
                  field<&Relationship::presence>("presence").defaulted().omit_when_absent());
  }
};

}  // namespace zun::model
