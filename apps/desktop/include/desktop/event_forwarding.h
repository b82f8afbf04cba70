#pragma once
// Client events to the page: one long-lived task receives every ClientEvent, applies the
// shell's own side effects (viewer windows, the inline view, the tray's check marks) and
// emits the event to the page as "client://event".

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// implements it and registers itself under this type. Events are counted in publication
// order: a subscription knows how many came before it.
struct EventSubscription {
  async::Receiver<client_core::ClientEvent> events;
  std::uint64_t published_before = 0;
};

class ClientEventSource {
 public:
  virtual ~ClientEventSource() = default;
  virtual EventSubscription subscribe() = 0;
  virtual std::uint64_t published() const = 0;
};

// Delivers a named event with its JSON payload to the page; callable from any thread,
// delivery in call order.
class PageEvents {
 public:
  virtual ~PageEvents() = default;
  virtual void emit(std::string_view name, std::string payload_json) = 0;
  // Calls `then`, on any thread, once the page has taken every event emitted before this
  // call; at once when nothing is pending.
  virtual void after_delivered(std::function<void()> then) { then(); }
  // Waits at most `limit` for the same; false when the limit passed first. Not on the
  // thread that delivers.
  bool wait_delivered(std::chrono::milliseconds limit) {
    auto taken = std::make_shared<std::promise<void>>();
    auto future = taken->get_future();
    after_delivered([taken] { taken->set_value(); });
    return future.wait_for(limit) == std::future_status::ready;
  }
};

// Holds a command's answer back until the client events published before it have reached
// the page: the page never sees an answer ahead of the events it implies (a new guild's
// event before create_guild's answer, the last upload progress before the upload's).
class AnswerOrder {
 public:
  AnswerOrder(ClientEventSource& source, std::shared_ptr<PageEvents> page) : source_(source), page_(std::move(page)) {}

  // The forwarding task: the first `count` events have gone on to the page.
  void forwarded(std::uint64_t count);
  // Any thread: calls `answer` (on any thread) once the events published so far are with
  // the page.
  void when_ready(std::function<void()> answer);

 private:
  ClientEventSource& source_;
  std::shared_ptr<PageEvents> page_;
  std::mutex mutex_;
  std::uint64_t forwarded_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> waiting_;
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
// unobserved, until the source closes the queue. The answer order it returns is kept up to
// date by the forwarding.
std::shared_ptr<AnswerOrder> spawn_event_forwarding(async::Runtime& runtime, Registry& registry,
                                                    ClientEventSource& source, std::shared_ptr<PageEvents> page);

}  // namespace zun::desktop
