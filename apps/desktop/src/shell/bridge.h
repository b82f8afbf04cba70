#pragma once
// The page ↔ shell bridge on the GTK side: POST zun://app/__ipc/<name> calls and events
// into the page through window.__zunEvent (private to the shell).

#include <webkit2/webkit2.h>

#include <memory>

#include "desktop/commands.h"
#include "desktop/event_forwarding.h"
#include "main_window.h"

namespace zun::async {
class Runtime;
}

namespace zun::desktop {

class UploadParts;

struct BridgeDeps {
  Registry* registry = nullptr;
  async::Runtime* runtime = nullptr;
  const CommandHandlers* handlers = nullptr;
  MainWindow* main = nullptr;
  UploadParts* parts = nullptr;  // uploads sent in parts, between their requests
};

// Main thread only. Answers every request exactly once.
void handle_ipc_request(const BridgeDeps& deps, WebKitURISchemeRequest* request);

// Events for the main window's page; emit() from any thread, delivered in order, batched
// per main-loop turn. record_for_tests (test builds): also into window.__zunTestEvents.
std::shared_ptr<PageEvents> make_page_events(MainWindow* main, bool record_for_tests);

}  // namespace zun::desktop
