#pragma once
// "session.json" and "preferences.json" in the per-user configuration folder (0700,
// files 0600), written in the pretty layout by atomic replacement, so that a crash
// never leaves a torn or empty file.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "model/client_error.h"
#include "model/preferences.h"
#include "model/session_file.h"

namespace zun::model {

inline constexpr std::string_view kAppConfigName = "Zun";
inline constexpr std::string_view kSessionFileName = "session.json";
inline constexpr std::string_view kPreferencesFileName = "preferences.json";

// $XDG_CONFIG_HOME/Zun, else ~/.config/Zun; a storage error when neither is known.
Result<std::filesystem::path, ClientError> user_settings_dir();

class SettingsStore {
 public:
  explicit SettingsStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path session_path() const { return dir_ / kSessionFileName; }
  std::filesystem::path preferences_path() const { return dir_ / kPreferencesFileName; }

  // nullopt when there is no file or it does not decode (logged as unreadable).
  Result<std::optional<SessionFile>, ClientError> load_session() const;
  Result<void, ClientError> save_session(const SessionFile& session) const;
  // A missing file is no error.
  Result<void, ClientError> clear_session() const;

  // The default preferences when there is no file or it does not decode. An undecodable
  // file is moved aside ("preferences.json.bad-<UTC stamp>") by the next save instead of
  // being overwritten, so the user's settings can still be recovered by hand.
  Result<Preferences, ClientError> load_preferences();
  Result<void, ClientError> save_preferences(const Preferences& preferences);

 private:
  std::filesystem::path dir_;
  std::mutex preferences_mutex_;
  bool preferences_unreadable_ = false;
};

}  // namespace zun::model
