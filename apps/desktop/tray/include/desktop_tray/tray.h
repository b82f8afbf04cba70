#pragma once
// The tray icon and its menu: bring "main" back, self mute, self deafen, quit. The two
// check marks follow the user's own voice state; the close-to-tray flag decides whether
// closing "main" hides it. GTK stays in tray.cpp.

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"

namespace zun::async {
class Runtime;
}

namespace zun::desktop::tray {

inline constexpr std::string_view kShowId = "tray.show";
inline constexpr std::string_view kMuteId = "tray.mute";
inline constexpr std::string_view kDeafenId = "tray.deafen";
inline constexpr std::string_view kQuitId = "tray.quit";

enum class VoiceSwitch { mute, deafen };

// The client core's own voice state as the tray changes it (self mute and self deafen,
// each applying the core's own rules and publishing the resulting voice status).
class TrayVoice {
 public:
  virtual ~TrayVoice() = default;
  virtual boost::asio::awaitable<void> set_self_mute(bool muted) = 0;
  virtual boost::asio::awaitable<void> set_self_deafen(bool deafened) = 0;
};

// Sets the asked state; nobody waits for it.
boost::asio::awaitable<void> tray_toggle(std::shared_ptr<TrayVoice> voice, VoiceSwitch which, bool value);

struct TrayConfig {
  async::Runtime* runtime = nullptr;                  // runs tray_toggle
  std::function<std::shared_ptr<TrayVoice>()> voice;  // null while no client core exists
  std::function<void()> focus_main;                   // unminimise, show and focus "main"
  std::function<void()> request_exit;                 // starts the orderly exit once
  std::filesystem::path icon_dir;                     // the icon file is written here
};

class Tray : public std::enable_shared_from_this<Tray> {
 public:
  struct Impl;
  explicit Tray(std::unique_ptr<Impl> impl);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // The menu handler; main thread.
  void on_menu_event(std::string_view id);
  // Sets both marks from the voice status without toggling anything; any thread.
  void show_voice_state(bool self_mute, bool self_deaf);

  void set_close_to_tray(bool enabled);
  bool close_to_tray() const;
  // Whether a tray host shows the icon now.
  bool host_present() const;
  // Closing "main" hides it only when the flag is on and the icon can be seen.
  bool hides_main_on_close() const { return close_to_tray() && host_present(); }

 private:
  std::unique_ptr<Impl> impl_;
};

// Builds the menu and the icon; main thread, GTK initialised. Fails without a session bus.
// A bus without a tray host is logged once; the icon appears when a host does.
Result<std::shared_ptr<Tray>, TextError> build_tray(TrayConfig config);

inline void on_tray_menu_event(Tray& tray, std::string_view id) { tray.on_menu_event(id); }

}  // namespace zun::desktop::tray
