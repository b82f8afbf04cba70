#pragma once
// The client core as the shell's shared objects: the Client itself (for the command
// handlers), the source of client events and the service the exit path stops.

#include "client_core/client.h"
#include "desktop/registry.h"

namespace zun::desktop {

void register_client(Registry& registry, client_core::Client client);

}  // namespace zun::desktop
