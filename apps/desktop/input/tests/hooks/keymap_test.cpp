// to_evdev against the keymap of the X server: the key that carries the keysym a page
// code names must be the key push-to-talk listens to.

#include <gtest/gtest.h>

#include <vector>

#include "desktop_input/key_code.h"
#include "x_server.h"

#include <X11/XKBlib.h>
#include <cstring>

namespace zun::desktop::input {
namespace {

// Pairs the name of a page key code with the name of the keysym that the X server's default keymap
// puts on that key.
struct Row {
  const char* code;
  const char* keysym;
};

// For each row, the test turns the code into an evdev key, adds 8 to get the X keycode, and
// requires the keysym at any level of that key. IntlBackslash is checked against "bar".
const std::vector<Row> kRows = {
    {"Escape", "Escape"},
    {"Digit1", "1"},
    {"Digit9", "9"},
    {"Digit0", "0"},
    {"Minus", "minus"},
    {"Equal", "equal"},
    {"Backspace", "BackSpace"},
    {"Tab", "Tab"},
    {"KeyQ", "q"},
    {"KeyP", "p"},
    {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"},
    {"Enter", "Return"},
    {"ControlLeft", "Control_L"},
    {"KeyA", "a"},
    {"KeyL", "l"},
    {"Semicolon", "semicolon"},
    {"Quote", "apostrophe"},
    {"Backquote", "grave"},
    {"ShiftLeft", "Shift_L"},
    {"Backslash", "backslash"},
    {"KeyZ", "z"},
    {"KeyM", "m"},
    {"Comma", "comma"},
    {"Period", "period"},
    {"Slash", "slash"},
    {"ShiftRight", "Shift_R"},
    {"NumpadMultiply", "KP_Multiply"},
    {"AltLeft", "Alt_L"},
    {"Space", "space"},
    {"CapsLock", "Caps_Lock"},
    {"F1", "F1"},
    {"F10", "F10"},
    {"ScrollLock", "Scroll_Lock"},
    {"Numpad7", "KP_7"},
    {"Numpad8", "KP_8"},
    {"Numpad9", "KP_9"},
    {"NumpadSubtract", "KP_Subtract"},
    {"Numpad4", "KP_4"},
    {"Numpad5", "KP_5"},
    {"Numpad6", "KP_6"},
    {"NumpadAdd", "KP_Add"},
    {"Numpad1", "KP_1"},
    {"Numpad2", "KP_2"},
    {"Numpad3", "KP_3"},
    {"Numpad0", "KP_0"},
    {"NumpadDecimal", "KP_Decimal"},
    {"IntlBackslash", "bar"},
    {"F11", "F11"},
    {"F12", "F12"},
    {"NumpadEnter", "KP_Enter"},
    {"ControlRight", "Control_R"},
    {"NumpadDivide", "KP_Divide"},
    {"PrintScreen", "Print"},
    {"AltRight", "Alt_R"},
    {"NumLock", "Num_Lock"},
    {"Home", "Home"},
    {"ArrowUp", "Up"},
    {"PageUp", "Prior"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"End", "End"},
    {"ArrowDown", "Down"},
    {"PageDown", "Next"},
    {"Insert", "Insert"},
    {"Delete", "Delete"},
    {"MetaLeft", "Super_L"},
    {"MetaRight", "Super_R"},
    {"ContextMenu", "Menu"},
};

// F13 to F24 carry other keysyms in the server's default keymap (the tools keys):
// checked by the keymap's own names of those keys instead.
TEST(ToEvdev, F13ToF24AreTheKeysNamedFK13ToFK24) {
  testing::XServer x(false);
  // Asks for no map components, then XkbGetNames fills in only the key names, which is all this
  // test reads.
  XkbDescPtr desc = XkbGetMap(x.display(), 0, XkbUseCoreKbd);
  ASSERT_NE(desc, nullptr);
  ASSERT_EQ(XkbGetNames(x.display(), XkbKeyNamesMask, desc), Success);
  for (int f = 13; f <= 24; ++f) {
    const auto target = to_evdev(*parse_key_code("F" + std::to_string(f)));
    ASSERT_TRUE(target);
    // X keycodes are evdev codes plus 8. With F13 at evdev 183, as in the state tests, this gives
    // keycode 191, the value the hook tests tap.
    const int keycode = std::get<EvdevKey>(*target).code + 8;
    // Xkb key names are fixed arrays of XkbKeyNameLength chars and need not end in a NUL, so
    // strnlen bounds the copy.
    const std::string name(desc->names->keys[keycode].name, strnlen(desc->names->keys[keycode].name, XkbKeyNameLength));
    EXPECT_EQ(name, "FK" + std::to_string(f));
  }
  XkbFreeKeyboard(desc, 0, True);
}

TEST(ToEvdev, MatchesTheKeysOfTheXServer) {
  testing::XServer x(false);
  Display* d = x.display();
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);
  int per = 0;
  // The result holds per keysyms for each keycode from min_code to max_code, row after row.
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per);
  ASSERT_NE(map, nullptr);
  for (const Row& row : kRows) {
    const auto key = parse_key_code(row.code);
    ASSERT_TRUE(key) << row.code;
    const auto target = to_evdev(*key);
    ASSERT_TRUE(target) << row.code;
    const int keycode = std::get<EvdevKey>(*target).code + 8;
    // The range check keeps the index below inside the array.
    ASSERT_GE(keycode, min_code);
    ASSERT_LE(keycode, max_code);
    const KeySym wanted = XStringToKeysym(row.keysym);
    // An unknown keysym name gives NoSymbol. Letting it through would match any empty slot, since
    // empty slots also hold NoSymbol.
    ASSERT_NE(wanted, NoSymbol) << row.keysym;
    bool found = false;
    // Row for keycode k starts at (k - min_code) * per. With min_code 8 and per 2, keycode 105
    // reads slots 194 and 195.
    for (int i = 0; i < per; ++i) found = found || map[(keycode - min_code) * per + i] == wanted;
    EXPECT_TRUE(found) << row.code << " -> keycode " << keycode << " does not carry " << row.keysym;
  }
  XFree(map);
}

}  // namespace
}  // namespace zun::desktop::input
