#pragma once
// When the viewer windows go full screen: F11 toggles the active viewer, Escape leaves
// full screen, and a left double click inside a viewer's client area toggles it. Pure:
// the caller gathers the facts and carries out the decision.

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

namespace zun::desktop::input {

using NativeHandle = std::uint64_t;  // an X window id
using Clock = std::chrono::steady_clock;

// The first click of a possible double click.
struct LastClick {
  Clock::time_point time;
  NativeHandle window = 0;
  std::int32_t x = 0, y = 0;
  friend bool operator==(const LastClick&, const LastClick&) = default;
};

// F11 or Escape went down (repeats included).
struct ViewerKey {
  enum class Which { f11, escape } which = Which::f11;
  std::optional<NativeHandle> active_viewer;  // the active window, when it is a viewer
  std::optional<bool> fullscreen;             // its state; nullopt when it cannot be read
};

// The left button went down at a screen point.
struct ViewerClick {
  Clock::time_point now;
  std::int32_t x = 0, y = 0;
  bool viewer_open = false;
  std::optional<NativeHandle> viewer;  // the viewer whose client area holds the point
  std::chrono::milliseconds double_click_time{400};
};

using ViewerFacts = std::variant<ViewerKey, ViewerClick>;

struct ViewerDecision {
  std::optional<bool> set_fullscreen;  // for the active viewer of a ViewerKey
  std::optional<NativeHandle> toggle;  // the viewer a double click toggles
  std::optional<LastClick> last;       // the remembered click afterwards
};

inline constexpr std::int32_t kDoubleClickSlop = 4;

ViewerDecision viewer_rule(const ViewerFacts& facts, const std::optional<LastClick>& last);

}  // namespace zun::desktop::input
