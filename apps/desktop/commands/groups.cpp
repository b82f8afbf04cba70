// Every built command group, in the order of the command table.

#include "desktop/command_groups.h"

namespace zun::desktop {

void add_command_groups([[maybe_unused]] CommandHandlers& handlers) {}

}  // namespace zun::desktop
