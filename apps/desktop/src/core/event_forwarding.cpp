#include "desktop/event_forwarding.h"

#include <utility>

#include "base/async/runtime.h"
#include "base/log.h"

namespace zun::desktop {
namespace {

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

boost::asio::awaitable<void> forward_client_events(Registry& registry, async::Receiver<client_core::ClientEvent> events,
                                                   std::shared_ptr<PageEvents> page) {
  const auto log = zun::log::logger("zun_desktop::events");
  while (auto event = co_await events.recv()) {
    side_effects(registry, *event);
    auto text = client_core::client_event_json(*event);
    if (!text) {
      log->warn("forwarding a client event failed: {}", text.error().message);
      continue;
    }
    page->emit(kClientEventName, std::move(*text));
  }
}

}  // namespace

void spawn_event_forwarding(async::Runtime& runtime, Registry& registry, ClientEventSource& source,
                            std::shared_ptr<PageEvents> page) {
  auto events = source.subscribe();
  runtime.spawn(forward_client_events(registry, std::move(events), std::move(page)));
}

}  // namespace zun::desktop
