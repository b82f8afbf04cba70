#pragma once
// The session commands: sign-in, registration, restore, name availability, status and
// sign-out.

#include "desktop/commands.h"

namespace zun::desktop {

// The pop-out stream viewers as sign-out sees them. The viewer windows register their
// set under this type; while none is registered there is nothing to close.
class Viewers {
 public:
  virtual ~Viewers() = default;
  virtual void close_all() = 0;
};

void add_session_commands(CommandHandlers& handlers);

}  // namespace zun::desktop
