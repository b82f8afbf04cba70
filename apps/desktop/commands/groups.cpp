// Every built command group, in the order of the command table.

#include "desktop/command_groups.h"
#include "state/state.h"

namespace zun::desktop {

void add_command_groups([[maybe_unused]] CommandHandlers& handlers) {
  add_state_commands(handlers);
}

}  // namespace zun::desktop
