#pragma once
// System-wide push-to-talk and the full-screen keys and double click of the viewer
// windows. A hook thread ("zun-input-hook") watches the keyboard and the pointer of the
// whole X display through XInput2 raw events on the root window: it only observes (no
// grab, nothing is swallowed) and queues each event; the event thread ("zun-input")
// compares it with the binding and the viewer rules and drops it. Key events never
// reach a log.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop_input/key_code.h"
#include "desktop_input/viewer_rules.h"
#include "model/preferences.h"

namespace zun::desktop::input {

// What push-to-talk needs of the client core.
class PttClient {
 public:
  virtual ~PttClient() = default;
  virtual void set_push_to_talk(bool pressed) = 0;
  virtual std::optional<model::PttBinding> ptt_binding() = 0;
};

// One viewer window; the calls may come from any thread.
class ViewerWindow {
 public:
  virtual ~ViewerWindow() = default;
  // nullopt when the state cannot be read.
  virtual std::optional<bool> is_fullscreen() = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual void toggle_fullscreen() = 0;
};

// The open viewer windows.
class Viewers {
 public:
  virtual ~Viewers() = default;
  virtual std::vector<NativeHandle> native_handles() = 0;
  virtual std::shared_ptr<ViewerWindow> window_for(NativeHandle handle) = 0;
};

// The desktop facts the event handling reads.
class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual std::optional<NativeHandle> active_window() = 0;
  // The windows under a screen point, from the top-level one down to the deepest.
  virtual std::vector<NativeHandle> windows_at(std::int32_t x, std::int32_t y) = 0;
  // The point lies inside the window's client area; false when that cannot be read.
  virtual bool in_client_area(NativeHandle window, std::int32_t x, std::int32_t y) = 0;
  virtual std::chrono::milliseconds double_click_time() = 0;
};

// One queued hook event. Key codes are evdev codes (X keycode minus 8).
struct KeyEvent {
  std::uint16_t code = 0;
  bool pressed = false;
};
struct XButtonEvent {
  XButton button = XButton::x1;
  bool pressed = false;
};
struct LeftClick {
  std::int32_t x = 0, y = 0;
};
// The hook thread lost its display and ended.
struct HooksEnded {};
using HookEvent = std::variant<KeyEvent, XButtonEvent, LeftClick, HooksEnded>;

struct HookOptions {
  std::string display;  // empty: $DISPLAY
  // The desktop's double-click time, read for every click; empty: 400 ms.
  std::function<std::chrono::milliseconds()> double_click_time;
  // Replaces the X11 facts (tests).
  std::shared_ptr<Desktop> desktop;
};

// The shared push-to-talk state.
class Input {
 public:
  Input(std::shared_ptr<PttClient> client, std::shared_ptr<Viewers> viewers, std::shared_ptr<Desktop> desktop);

 private:
  friend void set_binding(Input&, const std::optional<model::PttBinding>&);
  friend void handle_event(Input&, const HookEvent&);

  void press(bool pressed);
  void click(const LeftClick& click);

  std::shared_ptr<PttClient> client_;
  std::shared_ptr<Viewers> viewers_;
  std::shared_ptr<Desktop> desktop_;
  std::mutex binding_mutex_;
  std::optional<HookKey> binding_;
  std::atomic<bool> held_{false};
  std::mutex click_mutex_;
  std::optional<LastClick> last_click_;
};

// Once at start-up. A second call warns "input hooks already installed" and its Input
// receives no events.
std::shared_ptr<Input> install_hooks(std::shared_ptr<PttClient> client, std::shared_ptr<Viewers> viewers,
                                     HookOptions options = {});

// Replaces the binding (none: no push-to-talk key) and releases a held push-to-talk.
void set_binding(Input& input, const std::optional<model::PttBinding>& binding);

// Acts on one hook event; runs on the event thread.
void handle_event(Input& input, const HookEvent& event);

// The X11 facts, read over a display connection of their own.
std::shared_ptr<Desktop> x11_desktop(std::string display, std::function<std::chrono::milliseconds()> double_click_time);

}  // namespace zun::desktop::input
