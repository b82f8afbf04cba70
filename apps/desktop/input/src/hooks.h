#pragma once
// The X11 side of the hooks, inside this library.

#include <string>

#include "base/async/channel.h"
#include "desktop_input/input.h"

namespace zun::desktop::input {

inline constexpr const char* kHookLog = "zun_desktop::input::x11";

// Body of "zun-input-hook": queues the raw key and button events of the display until
// the display goes away.
void hook_thread(std::string display, async::Sender<HookEvent> queue);

}  // namespace zun::desktop::input
