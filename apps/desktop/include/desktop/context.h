#pragma once
// The desktop shell's whole configuration, fixed at build time. Everything here is a
// constant expression, so start-up builds nothing and needs no thread of its own; only
// the two content security policies depend on the server URL chosen at start.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zun::desktop {

struct Rgba {
  std::uint8_t red, green, blue, alpha;
  friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

struct SemanticVersion {
  unsigned major, minor, patch;
};

struct Identity {
  std::string_view product_name;  // also the main window's title and the package name
  std::string_view version;
  std::string_view identifier;
};

struct PackageInfo {
  std::string_view name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// The one declared window. Keys the shell does not act on are not kept.
struct WindowSettings {
  std::string_view label;
  std::string_view url;
  std::string_view title;
  int width, height;
  int min_width, min_height;
  bool center;
  bool visible;
  bool focus;
  bool resizable;
  bool decorations;
  bool transparent;
  Rgba background;
  bool drag_drop_enabled;
  bool zoom_hotkeys_enabled;
  bool incognito;
};

struct UpdaterSettings {
  std::string_view pubkey;
  bool require_signed_version;
};

struct BuildSettings {
  std::string_view dev_url;
  std::string_view dist_dir;
};

struct AppContext {
  Identity identity;
  PackageInfo package;
  WindowSettings main_window;
  BuildSettings build;
  std::array<std::string_view, 5> bundle_icons;
  UpdaterSettings updater;

  // The updater plugin's settings as JSON ({"updater": {...}}).
  std::string plugin_settings_json() const;
};

inline constexpr std::string_view kProductName = "Zun";
inline constexpr std::string_view kVersion = "0.1.21";
inline constexpr Rgba kBackground{11, 18, 32, 255};

// The updater's verification key: a setting of the build (CMake ZUN_UPDATER_PUBKEY).
std::string_view updater_pubkey();

consteval SemanticVersion parse_version(std::string_view text) {
  unsigned parts[3] = {0, 0, 0};
  int at = 0;
  bool digit = false;
  for (const char c : text) {
    if (c == '.') {
      if (!digit || at == 2) throw "version: bad separator";
      ++at;
      digit = false;
    } else if (c >= '0' && c <= '9') {
      parts[at] = parts[at] * 10 + static_cast<unsigned>(c - '0');
      digit = true;
    } else if (c == '-' || c == '+') {
      break;  // pre-release and build parts are not kept in the three numbers
    } else {
      throw "version: bad character";
    }
  }
  if (at != 2 || !digit) throw "version: needs three numbers";
  return {parts[0], parts[1], parts[2]};
}

consteval AppContext generate_context(std::string_view pubkey) {
  return AppContext{
      .identity = {kProductName, kVersion, "com.zunyazilimlab.zun"},
      .package = {kProductName, parse_version(kVersion), "",
                  "The Zun desktop shell, the adapter that connects the page's user interface with the client core.",
                  "zun-desktop"},
      .main_window =
          {
              .label = "main",
              .url = "index.html",
              .title = kProductName,
              .width = 1280,
              .height = 800,
              .min_width = 940,
              .min_height = 600,
              .center = true,
              .visible = true,
              .focus = true,
              .resizable = true,
              .decorations = false,
              .transparent = true,
              .background = kBackground,
              .drag_drop_enabled = false,
              .zoom_hotkeys_enabled = false,
              .incognito = false,
          },
      .build = {"http://127.0.0.1:1420/", "../dist"},
      .bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                       "icons/icon.ico"},
      .updater = {pubkey, true},
  };
}

// The context of this build.
const AppContext& app_context();

}  // namespace zun::desktop
