#pragma once
// The one ClientStorage: "session.json" and "preferences.json" in the settings folder, and
// the session token in the Secret Service under our own schema (service = the application
// name, account "session", profile = the absolute settings folder, so that two profiles on
// one keyring never see each other's token).

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "client_core/client_storage.h"
#include "model/client_identification.h"
#include "model/settings_store.h"

namespace zun::client_core {

inline constexpr std::string_view kSessionAccount = "session";

class FileStorage final : public ClientStorage, public std::enable_shared_from_this<FileStorage> {
  struct Private {};

 public:
  // In the settings folder of ClientSettings::create(app_name); fails with the storage error
  // "no config directory on this system" when the system has none. The folder is made by the
  // first save.
  static Result<std::shared_ptr<FileStorage>, model::ClientError> create(std::string_view app_name);
  // In a known folder (the settings' own `storage`).
  static std::shared_ptr<FileStorage> open(model::SettingsLocation location);

  FileStorage(Private, model::SettingsLocation location);

  const std::string& service() const { return service_; }
  const std::filesystem::path& dir() const { return files_.dir(); }
  // The keyring's profile attribute: the settings folder made absolute.
  const std::string& profile() const { return profile_; }

  // A load reads "session.json" first and asks the keyring nothing when there is none; a
  // keyring that cannot answer (locked, absent, no session bus) gives no session and one
  // warning.
  boost::asio::awaitable<Result<std::optional<StoredSession>, model::ClientError>> load_session() override;
  // The token is stored first: when the keyring refuses it, "session.json" stays as it was.
  boost::asio::awaitable<Result<void, model::ClientError>> save_session(StoredSession session) override;
  // Removes the file and the token, always both; the keyring's error wins over the file's.
  boost::asio::awaitable<Result<void, model::ClientError>> clear_session() override;
  boost::asio::awaitable<Result<model::Preferences, model::ClientError>> load_preferences() override;
  boost::asio::awaitable<Result<void, model::ClientError>> save_preferences(model::Preferences preferences) override;

  // Tests only: see SettingsStore::set_write_hook (session saves and clears, preference saves).
  void set_write_hook(model::SettingsStore::WriteHook hook) { files_.set_write_hook(std::move(hook)); }

 private:
  const std::string service_;
  const std::string profile_;
  model::SettingsStore files_;
};

}  // namespace zun::client_core
