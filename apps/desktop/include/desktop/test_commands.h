#pragma once
// Test builds: commands that stand in for handlers whose groups are not built yet, and
// recording stand-ins for the client's event source, the viewers, the inline view and the
// tray, so that the transport and the event forwarding can be driven from the page.

#include <memory>
#include <string>

#include "desktop/commands.h"
#include "desktop/event_forwarding.h"

namespace zun::desktop {

// A web view other than the main one, in the page's own web context: the shell registers one
// so that tests can show which calls it refuses.
class TestOtherView {
 public:
  virtual ~TestOtherView() = default;
  // Any thread: loads `url` in a new view, runs the function body `script` there once loaded,
  // and answers with its JSON result; the view is gone afterwards.
  virtual void open(std::string url, std::string script, CommandReply reply) = 0;
};

// Registers the test commands and the recording objects (the event source under
// ClientEventSource, the native sides under their interfaces).
void add_test_commands(CommandHandlers& handlers, Registry& registry);

}  // namespace zun::desktop
