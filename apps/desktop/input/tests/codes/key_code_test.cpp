/*
 * Checks parse_key_code and to_evdev against fixed expectations. One table pairs every named code,
 * samples of the letters, digits and F keys, and a set of rejected strings with the exact expected
 * key. Loops then check that the letter rows, the digits and F1 to F24 follow their arithmetic
 * patterns. Keys that share a scan code must differ in the extended flag and in their evdev code.
 * A last table covers to_evdev with values just inside and just outside each accepted range.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop_input/key_code.h"

namespace zun::desktop::input {
namespace {

// An empty key means the code must be rejected.
struct Row {
  const char* code;
  std::optional<HookKey> key;
};

Scan s(std::uint16_t c) { return Scan{c, false}; }
Scan e(std::uint16_t c) { return Scan{c, true}; }

TEST(ParseKeyCode, EveryRowOfTheTable) {
  std::vector<Row> rows = {
      {"Escape", s(0x01)},
      {"Minus", s(0x0C)},
      {"Equal", s(0x0D)},
      {"Backspace", s(0x0E)},
      {"Tab", s(0x0F)},
      {"BracketLeft", s(0x1A)},
      {"BracketRight", s(0x1B)},
      {"Enter", s(0x1C)},
      {"ControlLeft", s(0x1D)},
      {"Semicolon", s(0x27)},
      {"Quote", s(0x28)},
      {"Backquote", s(0x29)},
      {"ShiftLeft", s(0x2A)},
      {"Backslash", s(0x2B)},
      {"Comma", s(0x33)},
      {"Period", s(0x34)},
      {"Slash", s(0x35)},
      {"ShiftRight", s(0x36)},
      {"NumpadMultiply", s(0x37)},
      {"AltLeft", s(0x38)},
      {"Space", s(0x39)},
      {"CapsLock", s(0x3A)},
      {"ScrollLock", s(0x46)},
      {"Numpad7", s(0x47)},
      {"Numpad8", s(0x48)},
      {"Numpad9", s(0x49)},
      {"NumpadSubtract", s(0x4A)},
      {"Numpad4", s(0x4B)},
      {"Numpad5", s(0x4C)},
      {"Numpad6", s(0x4D)},
      {"NumpadAdd", s(0x4E)},
      {"Numpad1", s(0x4F)},
      {"Numpad2", s(0x50)},
      {"Numpad3", s(0x51)},
      {"Numpad0", s(0x52)},
      {"NumpadDecimal", s(0x53)},
      {"IntlBackslash", s(0x56)},
      {"F11", s(0x57)},
      {"F12", s(0x58)},
      {"NumpadEnter", e(0x1C)},
      {"ControlRight", e(0x1D)},
      {"NumpadDivide", e(0x35)},
      {"PrintScreen", e(0x37)},
      {"AltRight", e(0x38)},
      {"NumLock", e(0x45)},
      {"Home", e(0x47)},
      {"ArrowUp", e(0x48)},
      {"PageUp", e(0x49)},
      {"ArrowLeft", e(0x4B)},
      {"ArrowRight", e(0x4D)},
      {"End", e(0x4F)},
      {"ArrowDown", e(0x50)},
      {"PageDown", e(0x51)},
      {"Insert", e(0x52)},
      {"Delete", e(0x53)},
      {"MetaLeft", e(0x5B)},
      {"MetaRight", e(0x5C)},
      {"ContextMenu", e(0x5D)},
      {"Mouse4", MouseX{XButton::x1}},
      {"Mouse5", MouseX{XButton::x2}},
      {"KeyA", s(0x1E)},
      {"KeyZ", s(0x2C)},
      {"KeyM", s(0x32)},
      {"KeyQ", s(0x10)},
      {"KeyP", s(0x19)},
      {"KeyL", s(0x26)},
      {"Digit0", s(0x0B)},
      {"Digit1", s(0x02)},
      {"Digit9", s(0x0A)},
      {"F1", s(0x3B)},
      {"F10", s(0x44)},
      {"F13", VirtualKey{0x7C}},
      {"F24", VirtualKey{0x87}},
      // Unsupported.
      {"Key", std::nullopt},
      {"Keya", std::nullopt},
      {"Key1", std::nullopt},
      {"KeyAB", std::nullopt},
      {"F25", std::nullopt},
      {"F0", std::nullopt},
      {"F", std::nullopt},
      {"F1a", std::nullopt},
      {"F-1", std::nullopt},
      {"Digit10", std::nullopt},
      {"Digit", std::nullopt},
      {"Digit-1", std::nullopt},
      {"Mouse3", std::nullopt},
      {"Mouse6", std::nullopt},
      {"Mouse", std::nullopt},
      {"", std::nullopt},
      {"Pause", std::nullopt},
      {"escape", std::nullopt},
      {" KeyA", std::nullopt},
      {"KeyA ", std::nullopt},
      {"AudioVolumeUp", std::nullopt},
      {"IntlRo", std::nullopt},
      {"F01", std::nullopt},
      {"Digit01", std::nullopt},
  };
  // Streaming the code names the failing row.
  for (const Row& row : rows) EXPECT_EQ(parse_key_code(row.code), row.key) << row.code;
}

TEST(ParseKeyCode, EveryLetterAndDigitIsAKnownScanCode) {
  // The top letter row has consecutive set-1 codes, so the letter at index i is 0x10 + i; 'T' at
  // index 4 is 0x14.
  const std::string us = "QWERTYUIOP";  // 0x10..0x19
  for (std::size_t i = 0; i < us.size(); ++i) {
    EXPECT_EQ(parse_key_code(std::string("Key") + us[i]), HookKey(s(static_cast<std::uint16_t>(0x10 + i))));
  }
  const std::string home = "ASDFGHJKL";  // 0x1E..0x26
  for (std::size_t i = 0; i < home.size(); ++i) {
    EXPECT_EQ(parse_key_code(std::string("Key") + home[i]), HookKey(s(static_cast<std::uint16_t>(0x1E + i))));
  }
  const std::string low = "ZXCVBNM";  // 0x2C..0x32
  for (std::size_t i = 0; i < low.size(); ++i) {
    EXPECT_EQ(parse_key_code(std::string("Key") + low[i]), HookKey(s(static_cast<std::uint16_t>(0x2C + i))));
  }
  // Digit0 is left out because it comes after Digit9 at 0x0B, which the table covers.
  for (int d = 1; d <= 9; ++d) {
    EXPECT_EQ(parse_key_code("Digit" + std::to_string(d)), HookKey(s(static_cast<std::uint16_t>(d + 1))));
  }
  for (int f = 1; f <= 24; ++f) {
    const auto key = parse_key_code("F" + std::to_string(f));
    ASSERT_TRUE(key) << f;
    // F11 and F12 break both patterns and are checked in the table instead.
    if (f <= 10) {
      EXPECT_EQ(*key, HookKey(s(static_cast<std::uint16_t>(0x3A + f))));
    }
    if (f >= 13) {
      EXPECT_EQ(*key, HookKey(VirtualKey{static_cast<std::uint16_t>(0x6F + f)}));
    }
  }
}

TEST(ParseKeyCode, SharedScanCodesDifferOnlyByTheExtendedFlag) {
  const std::vector<std::pair<const char*, const char*>> pairs = {{"ControlLeft", "ControlRight"},
                                                                  {"Enter", "NumpadEnter"},
                                                                  {"Slash", "NumpadDivide"},
                                                                  {"AltLeft", "AltRight"},
                                                                  {"Numpad8", "ArrowUp"}};
  for (const auto& [plain_code, extended_code] : pairs) {
    const auto a = std::get<Scan>(*parse_key_code(plain_code));
    const auto b = std::get<Scan>(*parse_key_code(extended_code));
    EXPECT_EQ(a.code, b.code) << plain_code;
    EXPECT_FALSE(a.extended) << plain_code;
    EXPECT_TRUE(b.extended) << extended_code;
    // This proves the flag matters on X11; ControlLeft gives 29 while ControlRight gives 97.
    EXPECT_NE(to_evdev(a), to_evdev(b)) << plain_code;
  }
}

TEST(ToEvdev, Table) {
  struct Case {
    HookKey key;
    std::optional<EvdevTarget> evdev;
  };
  // 0x00 and 0x59 lie just outside the plain range, 0x7B and 0x88 just outside F13 to F24, and
  // extended 0x01 is absent from the extended table.
  const std::vector<Case> cases = {
      {s(0x01), EvdevKey{1}},
      {s(0x1D), EvdevKey{29}},
      {s(0x58), EvdevKey{88}},
      {s(0x56), EvdevKey{86}},
      {s(0x57), EvdevKey{87}},
      {s(0x00), std::nullopt},
      {s(0x59), std::nullopt},
      {e(0x1C), EvdevKey{96}},
      {e(0x1D), EvdevKey{97}},
      {e(0x35), EvdevKey{98}},
      {e(0x37), EvdevKey{99}},
      {e(0x38), EvdevKey{100}},
      {e(0x47), EvdevKey{102}},
      {e(0x48), EvdevKey{103}},
      {e(0x49), EvdevKey{104}},
      {e(0x4B), EvdevKey{105}},
      {e(0x4D), EvdevKey{106}},
      {e(0x4F), EvdevKey{107}},
      {e(0x50), EvdevKey{108}},
      {e(0x51), EvdevKey{109}},
      {e(0x52), EvdevKey{110}},
      {e(0x53), EvdevKey{111}},
      {e(0x5B), EvdevKey{125}},
      {e(0x5C), EvdevKey{126}},
      {e(0x5D), EvdevKey{127}},
      {e(0x45), EvdevKey{69}},
      {e(0x01), std::nullopt},
      {VirtualKey{0x7C}, EvdevKey{183}},
      {VirtualKey{0x87}, EvdevKey{194}},
      {VirtualKey{0x7B}, std::nullopt},
      {VirtualKey{0x88}, std::nullopt},
      {MouseX{XButton::x1}, EvdevButton{8}},
      {MouseX{XButton::x2}, EvdevButton{9}},
  };
  // The index names the failing case, since HookKey has no printable name.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(to_evdev(cases[i].key), cases[i].evdev) << "case " << i;
}

}  // namespace
}  // namespace zun::desktop::input
