/*
 * Turns page key codes into HookKeys and HookKeys into the codes X11 reports. parse_key_code first
 * tries the patterned families, which are KeyA to KeyZ through kLetters, Digit0 to Digit9, and F1
 * to F24, and only then searches kNamed. to_evdev passes plain set-1 codes from 0x01 to 0x58
 * through unchanged, looks extended codes up in kExtendedEvdev, maps F13 to F24 by a fixed offset,
 * and turns the two mouse buttons into X buttons 8 and 9. No kNamed entry starts with "Key",
 * "Digit" or "F", so the early returns of the families hide none of them.
 */
#include "desktop_input/key_code.h"

#include <array>
#include <charconv>
#include <utility>

namespace zun::desktop::input {
namespace {

struct Named {
  std::string_view code;
  HookKey key;
};

constexpr Scan plain(std::uint16_t code) { return Scan{code, false}; }
constexpr Scan ext(std::uint16_t code) { return Scan{code, true}; }

// Letters by their position on a US keyboard, A to Z.
constexpr std::array<std::uint16_t, 26> kLetters = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                    0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                    0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// F keys, letters and digits are absent here because parse_key_code handles them before this
// table; the search is linear and compares whole strings.
const std::array kNamed = {
    Named{"Escape", plain(0x01)},
    Named{"Minus", plain(0x0C)},
    Named{"Equal", plain(0x0D)},
    Named{"Backspace", plain(0x0E)},
    Named{"Tab", plain(0x0F)},
    Named{"BracketLeft", plain(0x1A)},
    Named{"BracketRight", plain(0x1B)},
    Named{"Enter", plain(0x1C)},
    Named{"ControlLeft", plain(0x1D)},
    Named{"Semicolon", plain(0x27)},
    Named{"Quote", plain(0x28)},
    Named{"Backquote", plain(0x29)},
    Named{"ShiftLeft", plain(0x2A)},
    Named{"Backslash", plain(0x2B)},
    Named{"Comma", plain(0x33)},
    Named{"Period", plain(0x34)},
    Named{"Slash", plain(0x35)},
    Named{"ShiftRight", plain(0x36)},
    Named{"NumpadMultiply", plain(0x37)},
    Named{"AltLeft", plain(0x38)},
    Named{"Space", plain(0x39)},
    Named{"CapsLock", plain(0x3A)},
    Named{"ScrollLock", plain(0x46)},
    Named{"Numpad7", plain(0x47)},
    Named{"Numpad8", plain(0x48)},
    Named{"Numpad9", plain(0x49)},
    Named{"NumpadSubtract", plain(0x4A)},
    Named{"Numpad4", plain(0x4B)},
    Named{"Numpad5", plain(0x4C)},
    Named{"Numpad6", plain(0x4D)},
    Named{"NumpadAdd", plain(0x4E)},
    Named{"Numpad1", plain(0x4F)},
    Named{"Numpad2", plain(0x50)},
    Named{"Numpad3", plain(0x51)},
    Named{"Numpad0", plain(0x52)},
    Named{"NumpadDecimal", plain(0x53)},
    Named{"IntlBackslash", plain(0x56)},
    Named{"NumpadEnter", ext(0x1C)},
    Named{"ControlRight", ext(0x1D)},
    Named{"NumpadDivide", ext(0x35)},
    Named{"PrintScreen", ext(0x37)},
    Named{"AltRight", ext(0x38)},
    Named{"NumLock", ext(0x45)},
    Named{"Home", ext(0x47)},
    Named{"ArrowUp", ext(0x48)},
    Named{"PageUp", ext(0x49)},
    Named{"ArrowLeft", ext(0x4B)},
    Named{"ArrowRight", ext(0x4D)},
    Named{"End", ext(0x4F)},
    Named{"ArrowDown", ext(0x50)},
    Named{"PageDown", ext(0x51)},
    Named{"Insert", ext(0x52)},
    Named{"Delete", ext(0x53)},
    Named{"MetaLeft", ext(0x5B)},
    Named{"MetaRight", ext(0x5C)},
    Named{"ContextMenu", ext(0x5D)},
    Named{"Mouse4", MouseX{XButton::x1}},
    Named{"Mouse5", MouseX{XButton::x2}},
};

// A plain decimal number as the page writes it: digits only, no sign, no leading zero.
std::optional<unsigned> number(std::string_view text) {
  // At most four digits cannot overflow unsigned. Rejecting a leading zero makes "F01" and
  // "Digit01" fail.
  if (text.empty() || text.size() > 4 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned value = 0;
  // from_chars into an unsigned value accepts no sign, so "F-1" and "Digit-1" fail here.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing text, such as the "a" in "F1a".
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Extended scan codes and their evdev codes; NumLock is reported extended.
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 19> kExtendedEvdev = {{
    {0x1C, 96},  {0x1D, 97},  {0x35, 98},  {0x37, 99},  {0x38, 100}, {0x45, 69},  {0x47, 102},
    {0x48, 103}, {0x49, 104}, {0x4B, 105}, {0x4D, 106}, {0x4F, 107}, {0x50, 108}, {0x51, 109},
    {0x52, 110}, {0x53, 111}, {0x5B, 125}, {0x5C, 126}, {0x5D, 127},
}};

}  // namespace

std::optional<HookKey> parse_key_code(std::string_view code) {
  if (code.starts_with("Key")) {
    const std::string_view rest = code.substr(3);
    // Only a single uppercase letter passes. 'Q' minus 'A' is 16, and kLetters[16] is 0x10.
    if (rest.size() != 1 || rest[0] < 'A' || rest[0] > 'Z') return std::nullopt;
    return plain(kLetters[static_cast<std::size_t>(rest[0] - 'A')]);
  }
  if (code.starts_with("Digit")) {
    const auto n = number(code.substr(5));
    if (!n || *n > 9) return std::nullopt;
    // Digit1 to Digit9 become 0x02 to 0x0A, and Digit0 follows them at 0x0B, as on the number row.
    return plain(static_cast<std::uint16_t>(*n == 0 ? 0x0B : *n + 1));
  }
  // Requiring more than one character keeps a bare "F" out; it then fails the table search too.
  if (code.size() > 1 && code[0] == 'F') {
    const auto n = number(code.substr(1));
    if (!n || *n == 0 || *n > 24) return std::nullopt;
    // F1 becomes 0x3B and F10 becomes 0x44.
    if (*n <= 10) return plain(static_cast<std::uint16_t>(0x3A + *n));
    // F11 and F12 do not follow F10, so they get 0x57 and 0x58.
    if (*n <= 12) return plain(static_cast<std::uint16_t>(*n == 11 ? 0x57 : 0x58));
    // F13 becomes 0x7C and F24 becomes 0x87.
    return VirtualKey{static_cast<std::uint16_t>(0x6F + *n)};
  }
  for (const Named& named : kNamed) {
    if (named.code == code) return named.key;
  }
  return std::nullopt;
}

std::optional<EvdevTarget> to_evdev(const HookKey& key) {
  if (const auto* scan = std::get_if<Scan>(&key)) {
    if (!scan->extended) {
      // Here a set-1 code equals its evdev code. For example, F11 is 0x57, which is 87, the same
      // as kEvdevF11.
      if (scan->code >= 0x01 && scan->code <= 0x58) return EvdevKey{scan->code};
      return std::nullopt;
    }
    // An extended code missing from the table, such as extended 0x01, gives nullopt.
    for (const auto& [from, to] : kExtendedEvdev) {
      if (from == scan->code) return EvdevKey{to};
    }
    return std::nullopt;
  }
  if (const auto* vk = std::get_if<VirtualKey>(&key)) {
    // F13 to F24.
    if (vk->code >= 0x7C && vk->code <= 0x87) return EvdevKey{static_cast<std::uint16_t>(vk->code - 0x7C + 183)};
    return std::nullopt;
  }
  // MouseX is the only alternative left. Buttons 8 and 9 are the numbers the hook thread turns
  // into x1 and x2.
  const auto& mouse = std::get<MouseX>(key);
  return EvdevButton{static_cast<std::uint8_t>(mouse.button == XButton::x1 ? 8 : 9)};
}

}  // namespace zun::desktop::input
