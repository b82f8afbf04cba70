#pragma once
// Push-to-talk bindings: a page key code ("KeyA", "ControlRight", "Mouse4") becomes the
// key the global hooks match. Keys are kept as PC/AT set-1 scan codes with the extended
// flag, F13 to F24 as virtual keys and the extra mouse buttons as X buttons 1 and 2; the
// X11 layer matches them through their evdev codes.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace zun::desktop::input {

struct Scan {
  std::uint16_t code = 0;
  bool extended = false;
  friend bool operator==(const Scan&, const Scan&) = default;
};

struct VirtualKey {
  std::uint16_t code = 0;
  friend bool operator==(const VirtualKey&, const VirtualKey&) = default;
};

enum class XButton : std::uint8_t { x1 = 1, x2 = 2 };

struct MouseX {
  XButton button = XButton::x1;
  friend bool operator==(const MouseX&, const MouseX&) = default;
};

using HookKey = std::variant<Scan, VirtualKey, MouseX>;

// Exact and case-sensitive; nullopt for every unsupported code.
std::optional<HookKey> parse_key_code(std::string_view code);

// What a HookKey matches on X11: a key by its evdev code (X keycode minus 8), or a
// pointer button by its X button number (8 and 9 for the two extra buttons).
struct EvdevKey {
  std::uint16_t code = 0;
  friend bool operator==(const EvdevKey&, const EvdevKey&) = default;
};
struct EvdevButton {
  std::uint8_t button = 0;
  friend bool operator==(const EvdevButton&, const EvdevButton&) = default;
};
using EvdevTarget = std::variant<EvdevKey, EvdevButton>;

// nullopt for a key no X11 keyboard reports.
std::optional<EvdevTarget> to_evdev(const HookKey& key);

// evdev codes of the two keys the viewer rules act on.
inline constexpr std::uint16_t kEvdevEscape = 1;
inline constexpr std::uint16_t kEvdevF11 = 87;

}  // namespace zun::desktop::input
