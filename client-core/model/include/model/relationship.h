#pragma once
// One entry of the signed-in user's friend list.

#include <optional>

#include "model/presence.h"
#include "model/timestamp.h"
#include "model/user.h"

namespace zun::model {

enum class RelationshipKind { Friend, Incoming, Outgoing };

struct Relationship {
  User user;
  RelationshipKind kind{};
  Timestamp since{};
  std::optional<PresenceUpdate> presence;

  friend bool operator==(const Relationship&, const Relationship&) = default;
};

}  // namespace zun::model
