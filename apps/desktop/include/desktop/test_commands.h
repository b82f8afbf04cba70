#pragma once
// Test builds: commands that stand in for handlers whose groups are not built yet, and
// recording stand-ins for the client's event source, the viewers, the inline view and the
// tray, so that the transport and the event forwarding can be driven from the page.

#include <memory>

#include "desktop/commands.h"
#include "desktop/event_forwarding.h"

namespace zun::desktop {

// Registers the test commands and the recording objects (the event source under
// ClientEventSource, the native sides under their interfaces).
void add_test_commands(CommandHandlers& handlers, Registry& registry);

}  // namespace zun::desktop
