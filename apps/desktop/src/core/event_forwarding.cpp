/*
 * Forwards client events to the page, and holds command answers until every event published before
 * them has been forwarded. `spawn_event_forwarding` subscribes, seeds `AnswerOrder` with the count
 * published before the subscription, and spawns the loop. For each event the loop applies side
 * effects, emits the event's JSON and reports its running count. `when_ready` records the count
 * published when an answer is ready and releases the answer once forwarding reaches that count.
 */
#include "desktop/event_forwarding.h"

#include <utility>

#include "base/async/runtime.h"
#include "base/log.h"

namespace zun::desktop {
namespace {

// A watching event ending for a user closes that user's viewer windows and hides the inline view
// if it shows that user; a voice status updates the tray. Services missing from the registry are
// skipped.
void side_effects(Registry& registry, const client_core::ClientEvent& event) {
  if (const auto* watching = std::get_if<model::WatchingPayload>(&event.value)) {
    if (watching->watching) return;
    if (auto viewers = registry.try_get<ViewerWindows>()) viewers->close(watching->user_id);
    if (auto inline_view = registry.try_get<InlineView>()) {
      // Check and hide are two steps: the view's lock is not held across them.
      if (inline_view->shown_user() == watching->user_id) inline_view->hide();
    }
  } else if (const auto* voice = std::get_if<model::VoiceStatus>(&event.value)) {
    if (auto tray = registry.try_get<TrayChecks>()) tray->show_voice_state(voice->self_mute, voice->self_deaf);
  }
}

boost::asio::awaitable<void> forward_client_events(Registry& registry, EventSubscription subscription,
                                                   std::shared_ptr<PageEvents> page,
                                                   std::shared_ptr<AnswerOrder> order) {
  const auto log = zun::log::logger("zun_desktop::events");
  // Starting from `published_before` keeps this count in step with the source's `published()`
  // numbering.
  std::uint64_t count = subscription.published_before;
  while (auto event = co_await subscription.events.recv()) {
    ++count;
    side_effects(registry, *event);
    if (auto text = client_core::client_event_json(*event)) {
      page->emit(kClientEventName, std::move(*text));
    } else {
      log->warn("forwarding a client event failed: {}", text.error().message);
    }
    // The count advances even when encoding fails, so held answers are not kept waiting on an
    // event that was never emitted.
    order->forwarded(count);
  }
}

}  // namespace

// Releases every answer whose target is at or below the count. With targets 3 and 5 waiting,
// forwarded(4) releases only the first. Released answers go to the page outside the lock, in the
// order they were queued.
void AnswerOrder::forwarded(std::uint64_t count) {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(mutex_);
    forwarded_ = count;
    std::erase_if(waiting_, [&](auto& entry) {
      if (entry.first > count) return false;
      ready.push_back(std::move(entry.second));
      return true;
    });
  }
  for (auto& answer : ready) page_->after_delivered(std::move(answer));
}

// The target is the count published at this moment. If forwarding has already reached it, the
// answer goes to the page at once.
void AnswerOrder::when_ready(std::function<void()> answer) {
  const std::uint64_t target = source_.published();
  {
    std::lock_guard lock(mutex_);
    if (forwarded_ < target) {
      waiting_.emplace_back(target, std::move(answer));
      return;
    }
  }
  page_->after_delivered(std::move(answer));
}

std::shared_ptr<AnswerOrder> spawn_event_forwarding(async::Runtime& runtime, Registry& registry,
                                                    ClientEventSource& source, std::shared_ptr<PageEvents> page) {
  auto subscription = source.subscribe();
  auto order = std::make_shared<AnswerOrder>(source, page);
  // Seeding here means an answer whose target lies at or below the pre-subscription count is not
  // held for events this subscription will never see.
  order->forwarded(subscription.published_before);
  runtime.spawn(forward_client_events(registry, std::move(subscription), std::move(page), order));
  return order;
}

}  // namespace zun::desktop
