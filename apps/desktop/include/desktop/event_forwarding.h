#pragma once
// Client events to the page: one long-lived task receives every ClientEvent, applies the
// shell's own side effects (viewer windows, the inline view, the tray's check marks) and
// emits the event to the page as "client://event".

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/async/channel.h"
#include "client_core/client_event.h"
#include "desktop/registry.h"
#include "model/snowflake.h"

namespace zun::async {
class Runtime;
}

namespace zun::desktop {

inline constexpr std::string_view kClientEventName = "client://event";
inline constexpr std::string_view kUpdateStatusEventName = "update://status";
inline constexpr std::string_view kInlineFailedEventName = "inline://failed";

// Where client events come from: each subscriber gets its own unbounded queue holding every
// event published after subscribe() returned, in publication order. The client core
// implements it and registers itself under this type.
class ClientEventSource {
 public:
  virtual ~ClientEventSource() = default;
  virtual async::Receiver<client_core::ClientEvent> subscribe() = 0;
};

// Delivers a named event with its JSON payload to the page; callable from any thread,
// delivery in call order.
class PageEvents {
 public:
  virtual ~PageEvents() = default;
  virtual void emit(std::string_view name, std::string payload_json) = 0;
  // Waits at most `limit` until the page has taken every event emitted so far; false when
  // the limit passed first. Not on the thread that delivers.
  virtual bool wait_delivered(std::chrono::milliseconds limit) {
    (void)limit;
    return true;
  }
};

// The native sides the forwarding touches; each is looked up in the registry under its
// interface type, and skipped while none is registered.
class ViewerWindows {
 public:
  virtual ~ViewerWindows() = default;
  virtual void close(model::Snowflake user) = 0;  // no viewer of that user: nothing happens
  virtual void close_all() = 0;
};

class InlineView {
 public:
  virtual ~InlineView() = default;
  virtual std::optional<model::Snowflake> shown_user() = 0;  // read under the view's lock
  virtual void hide() = 0;
};

class TrayChecks {
 public:
  virtual ~TrayChecks() = default;
  virtual void show_voice_state(bool self_mute, bool self_deaf) = 0;
};

// Subscribes at once on the calling thread, then runs the forwarding on the runtime,
// unobserved, until the source closes the queue.
void spawn_event_forwarding(async::Runtime& runtime, Registry& registry, ClientEventSource& source,
                            std::shared_ptr<PageEvents> page);

}  // namespace zun::desktop
