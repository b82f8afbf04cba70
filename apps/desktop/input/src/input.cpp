/*
 * Carries hook events from the hook thread to the push-to-talk client and the viewer windows.
 * install_hooks builds the Input, loads the client's binding, and stores the queue's sender in a
 * process-wide slot, but only on the first call, which also starts the hook thread. It then starts
 * the event thread, whose coroutine takes events one at a time and hands each to handle_event
 * until HooksEnded arrives. handle_event copies the binding under binding_mutex_, turns matching
 * key or button events into push-to-talk changes through press, and passes F11, Escape and left
 * clicks to viewer_rule. For clicks, the remembered first click lives in last_click_ under
 * click_mutex_.
 */
#include "desktop_input/input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "base/async/thread_name.h"
#include "base/log.h"
#include "hooks.h"

namespace zun::desktop::input {
namespace {

// The sending end of the hook event queue: filled once, never emptied.
std::mutex g_slot_mutex;
// Having a value marks the hooks as installed; a later install_hooks finds it set and starts no
// second hook thread.
std::optional<async::Sender<HookEvent>> g_slot;

// The binding is converted with to_evdev on each event, so a mouse binding, or a key with no evdev
// code, never matches a key event. For example, ControlRight is Scan{0x1D, extended}, which
// becomes evdev 97 and so matches a KeyEvent with code 97.
bool matches(const std::optional<HookKey>& key, const KeyEvent& event) {
  if (!key) return false;
  const auto target = to_evdev(*key);
  const auto* wanted = target ? std::get_if<EvdevKey>(&*target) : nullptr;
  return wanted != nullptr && wanted->code == event.code;
}

// Mouse bindings are compared by button directly, not through to_evdev. Mouse4 is x1, which the
// hook thread builds from X button 8.
bool matches(const std::optional<HookKey>& key, const XButtonEvent& event) {
  const auto* mouse = key ? std::get_if<MouseX>(&*key) : nullptr;
  return mouse != nullptr && mouse->button == event.button;
}

// The loop ends when recv yields an empty result or when the hook thread reports HooksEnded.
boost::asio::awaitable<void> event_loop(async::Receiver<HookEvent> queue, std::shared_ptr<Input> input) {
  while (auto event = co_await queue.recv()) {
    if (std::holds_alternative<HooksEnded>(*event)) break;
    handle_event(*input, *event);
  }
}

// Body of "zun-input": the events one at a time, in the order the hooks saw them.
void event_thread(async::Receiver<HookEvent> queue, std::shared_ptr<Input> input) {
  async::set_current_thread_name("zun-input");
  boost::asio::io_context context;
  // The coroutine is detached, so context.run returns once the loop finishes, and the thread then
  // ends.
  boost::asio::co_spawn(context, event_loop(std::move(queue), std::move(input)), boost::asio::detached);
  context.run();
}

}  // namespace

Input::Input(std::shared_ptr<PttClient> client, std::shared_ptr<Viewers> viewers, std::shared_ptr<Desktop> desktop)
    : client_(std::move(client)), viewers_(std::move(viewers)), desktop_(std::move(desktop)) {}

void Input::press(bool pressed) {
  // exchange stores the new state and returns the old one, so the client hears only about changes.
  // Auto-repeat presses of a held key, each with pressed true, give one set_push_to_talk(true).
  if (held_.exchange(pressed) != pressed) client_->set_push_to_talk(pressed);
}

void set_binding(Input& input, const std::optional<model::PttBinding>& binding) {
  std::optional<HookKey> key;
  if (binding) {
    // An unsupported code leaves key empty, so the new binding matches nothing.
    key = parse_key_code(binding->code);
    if (!key) log::logger("zun_desktop::input")->warn("push-to-talk: no global hook support for key {}", binding->code);
  }
  {
    std::lock_guard lock(input.binding_mutex_);
    input.binding_ = key;
  }
  // A key held under the old binding would no longer match on release, so push-to-talk is released
  // here instead, and only when it was held.
  if (input.held_.exchange(false)) input.client_->set_push_to_talk(false);
}

void Input::click(const LeftClick& at) {
  // The time is taken now so that it has a value even when no viewer is open; viewer_rule then
  // keeps the remembered click unchanged.
  ViewerClick facts{.now = Clock::now(), .x = at.x, .y = at.y};
  const std::vector<NativeHandle> open = viewers_->native_handles();
  facts.viewer_open = !open.empty();
  if (facts.viewer_open) {
    // A click on any window inside a viewer counts for the viewer; its frame and title
    // bar are outside it, and so is a point beyond its client area.
    for (const NativeHandle hit : desktop_->windows_at(at.x, at.y)) {
      // The chain runs from the top-level window down, so the outermost open viewer on it decides.
      // The break also stops the search when the point is outside that viewer's client area, which
      // leaves viewer empty and drops the remembered click.
      if (std::find(open.begin(), open.end(), hit) != open.end()) {
        if (desktop_->in_client_area(hit, at.x, at.y)) facts.viewer = hit;
        break;
      }
    }
    facts.double_click_time = desktop_->double_click_time();
    facts.now = Clock::now();
  }
  std::optional<NativeHandle> toggle;
  {
    // The read and the write of last_click_ happen under one lock, so two clicks cannot both pair
    // with the same first click.
    std::lock_guard lock(click_mutex_);
    ViewerDecision decision = viewer_rule(facts, last_click_);
    last_click_ = decision.last;
    toggle = decision.toggle;
  }
  // The window call happens after the lock is released, so toggle_fullscreen never runs while
  // click_mutex_ is held.
  if (toggle) {
    if (auto window = viewers_->window_for(*toggle)) window->toggle_fullscreen();
  }
}

void handle_event(Input& input, const HookEvent& event) {
  std::optional<HookKey> key;
  {
    // The binding is copied, so set_binding on another thread may replace it while this event is
    // handled.
    std::lock_guard lock(input.binding_mutex_);
    key = input.binding_;
  }
  if (const auto* k = std::get_if<KeyEvent>(&event)) {
    if (matches(key, *k)) input.press(k->pressed);
    // Only after the push-to-talk check do the viewer keys act, so F11 bound as push-to-talk also
    // toggles full screen. Releases and all other keys stop here.
    if (!k->pressed || (k->code != kEvdevF11 && k->code != kEvdevEscape)) return;
    ViewerKey facts{.which = k->code == kEvdevF11 ? ViewerKey::Which::f11 : ViewerKey::Which::escape};
    std::shared_ptr<ViewerWindow> window;
    // The active window counts only when viewers_ knows a window for it. Otherwise active_viewer
    // stays empty and viewer_rule decides nothing.
    if (const auto active = input.desktop_->active_window()) {
      window = input.viewers_->window_for(*active);
      if (window) {
        facts.active_viewer = *active;
        facts.fullscreen = window->is_fullscreen();
      }
    }
    const ViewerDecision decision = viewer_rule(facts, std::nullopt);
    // Key repeats reach this point too, so holding F11 flips the state on every repeat.
    if (window && decision.set_fullscreen) window->set_fullscreen(*decision.set_fullscreen);
  } else if (const auto* b = std::get_if<XButtonEvent>(&event)) {
    if (matches(key, *b)) input.press(b->pressed);
  } else if (const auto* c = std::get_if<LeftClick>(&event)) {
    input.click(*c);
  }
}

std::shared_ptr<Input> install_hooks(std::shared_ptr<PttClient> client, std::shared_ptr<Viewers> viewers,
                                     HookOptions options) {
  auto clicks = options.double_click_time;
  // A missing function means a fixed 400 ms double-click time.
  if (!clicks) clicks = [] { return std::chrono::milliseconds(400); };
  // A Desktop given in the options replaces the X11 one, which opens a display connection of its
  // own.
  auto desktop = options.desktop ? options.desktop : x11_desktop(options.display, clicks);
  auto input = std::make_shared<Input>(client, std::move(viewers), std::move(desktop));
  // The binding is read once here; later changes arrive through set_binding.
  set_binding(*input, client->ptt_binding());

  auto [sender, receiver] = async::unbounded_channel<HookEvent>();
  bool first = false;
  {
    std::lock_guard lock(g_slot_mutex);
    // Only the first caller's sender reaches a hook thread. A second caller's sender is dropped at
    // the end of this function.
    if (!g_slot) {
      g_slot = sender;
      first = true;
    }
  }
  if (first) {
    try {
      std::thread(hook_thread, options.display, std::move(sender)).detach();
    } catch (const std::system_error& e) {
      log::logger(kHookLog)->error("push-to-talk: hook thread failed: {}", e.what());
    }
  } else {
    log::logger(kHookLog)->warn("input hooks already installed");
  }
  try {
    // The thread holds its own shared_ptr to the Input, which keeps the Input alive while events
    // arrive.
    std::thread(event_thread, std::move(receiver), input).detach();
  } catch (const std::system_error&) {
    // Not reported: the hooks' sends then fail and are ignored.
  }
  return input;
}

}  // namespace zun::desktop::input
