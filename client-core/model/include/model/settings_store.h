#pragma once
// "session.json" and "preferences.json" in the per-user configuration folder (0700,
// files 0600), written in the pretty layout by atomic replacement, so that a crash
// never leaves a torn or empty file.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// A save's place in call order. Saves of one file are ordered by when they were called, not
// by who reaches the disk first: a write whose ticket is older than the last one written to
// that file is skipped (a later call has already landed), so two racing saves never leave the
// older content on disk. Clearing the session counts as a write of the session.
using SaveTicket = std::uint64_t;

class SettingsStore {
 public:
  // A step run in turn with a session write (the token's half of the session).
  using Step = std::function<Result<void, ClientError>()>;
  // Tests only: runs in every save and clear once it holds its ticket, before it waits for its
  // turn, so a test can hold one write back. Set before the store is shared.
  using WriteHook = std::function<void(const std::filesystem::path& file, SaveTicket ticket)>;

  explicit SettingsStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path session_path() const { return dir_ / kSessionFileName; }
  std::filesystem::path preferences_path() const { return dir_ / kPreferencesFileName; }

  // nullopt when there is no file or it does not decode (logged as unreadable).
  Result<std::optional<SessionFile>, ClientError> load_session() const;

  // Tickets for a save or clear that will run later (on another thread); take one when the
  // save is asked for.
  SaveTicket session_ticket() { return ++session_tickets_; }
  SaveTicket preferences_ticket() { return ++preferences_tickets_; }

  Result<void, ClientError> save_session(const SessionFile& session) { return save_session(session, session_ticket()); }
  // `first` runs in turn before anything touches the disk; its failure is returned and leaves
  // the file as it was. A write overtaken by a later one is skipped, `first` included.
  Result<void, ClientError> save_session(const SessionFile& session, SaveTicket ticket, const Step& first = {});

  // A missing file is no error.
  Result<void, ClientError> clear_session() { return clear_session(session_ticket()); }
  // `then` runs after the removal even when the removal failed; its failure takes the place
  // of the removal's.
  Result<void, ClientError> clear_session(SaveTicket ticket, const Step& then = {});

  // The default preferences when there is no file or it does not decode. An undecodable
  // file is moved aside ("preferences.json.bad-<UTC stamp>") by the next save instead of
  // being overwritten, so the user's settings can still be recovered by hand.
  Result<Preferences, ClientError> load_preferences();
  Result<void, ClientError> save_preferences(const Preferences& preferences) {
    return save_preferences(preferences, preferences_ticket());
  }
  Result<void, ClientError> save_preferences(const Preferences& preferences, SaveTicket ticket);

  void set_write_hook(WriteHook hook) { write_hook_ = std::move(hook); }

 private:
  std::filesystem::path dir_;
  WriteHook write_hook_;

  std::atomic<SaveTicket> session_tickets_{0};
  std::mutex session_mutex_;
  SaveTicket session_written_ = 0;  // under session_mutex_

  std::atomic<SaveTicket> preferences_tickets_{0};
  std::mutex preferences_mutex_;
  SaveTicket preferences_written_ = 0;  // under preferences_mutex_
  bool preferences_unreadable_ = false;
};

}  // namespace zun::model
