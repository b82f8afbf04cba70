/*
 * Loads and saves the session file and the preferences file in the user's configuration folder.
 * Each save or clear carries a SaveTicket, checked under that file's mutex: one below the last
 * written ticket is dropped, so writes finishing out of order leave the newest. Unreadable files
 * are logged and treated as absent or as defaults. An unreadable preferences file is moved aside
 * before the next preferences save overwrites it. Writes create the private folder first and
 * replace files atomically.
 */
#include "model/settings_store.h"

#include <system_error>

#include "base/fs/config_dir.h"
#include "base/fs/private_files.h"
#include "base/json/json.h"
#include "base/log.h"

namespace zun::model {
namespace {

auto logger() { return log::logger("client_core::storage"); }

ClientError storage_error(const fs::FsError& e) { return ClientError::storage(e.to_string()); }

// The session file may come from a version that kept secrets in it: the reader's message
// keeps its shape and position but not the quoted texts it met.
std::string without_quoted_texts(std::string_view message) {
  // For example, `expected "abc" at 3` becomes `expected "<redacted>" at 3`.
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] != '"') {
      out.push_back(message[i]);
      continue;
    }
    out += "\"<redacted>\"";
    for (++i; i < message.size() && message[i] != '"'; ++i) {
      // A backslash skips the next character, so an escaped quote does not end the text; an
      // unclosed quote hides the rest of the message.
      if (message[i] == '\\') ++i;
    }
  }
  return out;
}

Result<void, ClientError> write_file(const SettingsStore& store, const std::filesystem::path& path,
                                     const std::string& text) {
  if (auto made = fs::ensure_private_dir(store.dir()); !made) {
    return std::unexpected(storage_error(made.error()));
  }
  if (auto written = fs::write_atomic(path, text); !written) {
    return std::unexpected(storage_error(written.error()));
  }
  return {};
}

}  // namespace

Result<std::filesystem::path, ClientError> user_settings_dir() {
  if (auto dir = fs::config_dir(kAppConfigName)) {
    return *dir;
  }
  return std::unexpected(ClientError::storage("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set"));
}

Result<std::optional<SessionFile>, ClientError> SettingsStore::load_session() const {
  const auto path = session_path();
  auto bytes = fs::read_file(path);
  if (!bytes) {
    return std::unexpected(storage_error(bytes.error()));
  }
  // An absent file is no session and not an error.
  if (!*bytes) {
    return std::optional<SessionFile>();
  }
  auto session = json::from_bytes<SessionFile>(**bytes);
  if (!session) {
    // An unreadable session is logged without its quoted texts and treated as no session, so
    // loading still succeeds.
    logger()->warn("ignoring unreadable {}: {}", path.string(), without_quoted_texts(session.error().to_string()));
    return std::optional<SessionFile>();
  }
  return std::optional<SessionFile>(std::move(*session));
}

Result<void, ClientError> SettingsStore::save_session(const SessionFile& session, SaveTicket ticket,
                                                      const Step& first) {
  const auto path = session_path();
  // Written before any step runs, so a record that cannot be written touches neither store.
  auto text = json::to_pretty_string(session);
  if (!text) return std::unexpected(ClientError::storage(text.error().to_string()));
  // The hook runs before the lock with the path and ticket, so a caller can observe or delay
  // writes in flight.
  if (write_hook_) write_hook_(path, ticket);
  std::lock_guard lock(session_mutex_);
  // An equal ticket still writes, so repeating the latest save is not dropped.
  if (ticket < session_written_) return {};  // a later save or clear has landed
  if (first) {
    // If the first step fails, nothing is written and session_written_ stays as it was.
    if (auto done = first(); !done) return done;
  }
  auto written = write_file(*this, path, std::move(*text));
  // Only a successful write advances the ticket, so a failed save does not block an older retry.
  if (written) session_written_ = ticket;
  return written;
}

Result<void, ClientError> SettingsStore::clear_session(SaveTicket ticket, const Step& then) {
  const auto path = session_path();
  if (write_hook_) write_hook_(path, ticket);
  std::lock_guard lock(session_mutex_);
  if (ticket < session_written_) return {};
  Result<void, ClientError> outcome;
  std::error_code ec;
  // std::filesystem::remove reports no error when the file is already gone, so clearing twice
  // succeeds.
  std::filesystem::remove(path, ec);
  if (ec) outcome = std::unexpected(storage_error(fs::FsError{path, ec}));
  // then runs even after a failed removal, and its own failure replaces the removal error.
  if (then) {
    if (auto done = then(); !done) outcome = std::move(done);
  }
  if (outcome) session_written_ = ticket;
  return outcome;
}

Result<Preferences, ClientError> SettingsStore::load_preferences() {
  // The lock keeps preferences_unreadable_ in step with the load that set it, against a save
  // running at the same time.
  std::lock_guard lock(preferences_mutex_);
  const auto path = preferences_path();
  auto bytes = fs::read_file(path);
  if (!bytes) {
    return std::unexpected(storage_error(bytes.error()));
  }
  if (!*bytes) {
    preferences_unreadable_ = false;
    return Preferences::defaults();
  }
  auto preferences = json::from_bytes<Preferences>(**bytes);
  if (!preferences) {
    logger()->warn("ignoring unreadable {}: {}", path.string(), preferences.error().to_string());
    preferences_unreadable_ = true;
    return Preferences::defaults();
  }
  preferences_unreadable_ = false;
  return std::move(*preferences);
}

Result<void, ClientError> SettingsStore::save_preferences(const Preferences& preferences, SaveTicket ticket) {
  const auto path = preferences_path();
  if (write_hook_) write_hook_(path, ticket);
  std::lock_guard lock(preferences_mutex_);
  if (ticket < preferences_written_) return {};  // a later save has landed
  // Set by the last load; it is cleared once the file is set aside so later saves write directly.
  if (preferences_unreadable_) {
    // Never overwrite the only copy of settings we failed to read.
    auto kept = fs::keep_aside(path);
    if (!kept) {
      return std::unexpected(storage_error(kept.error()));
    }
    // keep_aside gives no path when there was nothing to move, and then nothing is logged.
    if (*kept) {
      logger()->warn("kept unreadable {} as {}", path.string(), (*kept)->string());
    }
    preferences_unreadable_ = false;
  }
  auto text = json::to_pretty_string(preferences);
  if (!text) return std::unexpected(ClientError::storage(text.error().to_string()));
  auto written = write_file(*this, path, std::move(*text));
  if (written) preferences_written_ = ticket;
  return written;
}

}  // namespace zun::model
