/*
 * Persists the signed-in session and the preferences. The session's server URL and user go to
 * files_, while its token goes to the system keyring under service_, kSessionAccount and the
 * settings folder as profile. Each operation runs its blocking work through async::run_blocking in
 * a job that holds shared_from_this, so the object outlives the job; a failed join becomes a
 * storage error. Saves and clears take their ticket from files_ on the calling side and hand the
 * keyring step to files_ as a callback.
 */
#include "client_core/file_storage.h"

#include <system_error>
#include <utility>

#include "base/async/blocking.h"
#include "storage/keyring.h"

namespace zun::client_core {
namespace {

using model::ClientError;

auto logger() { return log::logger("client_core::storage"); }

ClientError credential_store_error(const TextError& e) {
  return ClientError::storage("credential store: " + e.to_string());
}

// Made absolute once, so that the files and the keyring's profile never follow a later
// change of the working folder.
std::filesystem::path absolute_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  // If the absolute form cannot be built, the path is kept as given and only normalized.
  if (ec) absolute = dir;
  absolute = absolute.lexically_normal();
  // Drops a trailing separator so the profile text is stable: /home/a/app/ becomes /home/a/app,
  // while a root such as / has no relative part and stays.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return absolute;
}

template <class T>
Result<T, ClientError> joined(std::expected<Result<T, ClientError>, async::JoinError> done) {
  // Two layers: a job that could not be joined becomes a storage error, and the job's own result,
  // success or error, passes through unchanged.
  if (!done) return std::unexpected(ClientError::storage(done.error().to_string()));
  return std::move(*done);
}

}  // namespace

// profile_ and files_ come from the same absolute folder, so the keyring entry is keyed by the
// folder the files live in.
FileStorage::FileStorage(Private, model::SettingsLocation location)
    : service_(std::move(location.app_name)),
      profile_(absolute_dir(location.dir).string()),
      files_(absolute_dir(location.dir)) {}

Result<std::shared_ptr<FileStorage>, ClientError> FileStorage::create(std::string_view app_name) {
  auto settings = model::ClientSettings::create(app_name);
  if (!settings) return std::unexpected(std::move(settings.error()));
  return open(std::move(settings->storage));
}

std::shared_ptr<FileStorage> FileStorage::open(model::SettingsLocation location) {
  // Always hands out a shared_ptr, which the shared_from_this calls in the jobs need.
  return std::make_shared<FileStorage>(Private{}, std::move(location));
}

boost::asio::awaitable<Result<std::optional<StoredSession>, ClientError>> FileStorage::load_session() {
  auto job = [self = shared_from_this()]() -> Result<std::optional<StoredSession>, ClientError> {
    auto file = self->files_.load_session();
    if (!file) return std::unexpected(std::move(file.error()));
    // No file, or an unreadable one (already logged): the keyring is not asked.
    if (!*file) return std::optional<StoredSession>();
    auto token = keyring::read({self->service_, std::string(kSessionAccount), self->profile_});
    if (!token) {
      // A keyring failure is logged and reported as no stored session, not returned as an error.
      logger()->warn("stored session unavailable: credential store: {}", token.error().to_string());
      return std::optional<StoredSession>();
    }
    // No token in the keyring means no session, even though the file exists.
    if (!*token) return std::optional<StoredSession>();
    return std::optional<StoredSession>(
        StoredSession{std::move((*file)->server_url), std::move(**token), std::move((*file)->user)});
  };
  auto done = co_await async::run_blocking(std::move(job));
  co_return joined(std::move(done));
}

boost::asio::awaitable<Result<void, ClientError>> FileStorage::save_session(StoredSession session) {
  // The ticket is taken here, when save_session is called, not later when the blocking job runs.
  const model::SaveTicket ticket = files_.session_ticket();
  auto job = [self = shared_from_this(), ticket, session = std::move(session)]() -> Result<void, ClientError> {
    // The keyring write is handed to files_.save_session as a callback rather than run here.
    const auto store_token = [&]() -> Result<void, ClientError> {
      // The label names the service and folder, for example "app session (/home/a/.config/app)".
      const std::string label = self->service_ + " session (" + self->profile_ + ")";
      auto stored =
          keyring::write({self->service_, std::string(kSessionAccount), self->profile_}, session.token, label);
      if (!stored) return std::unexpected(credential_store_error(stored.error()));
      return {};
    };
    const model::SessionFile file{session.server_url, session.user};
    return self->files_.save_session(file, ticket, store_token);
  };
  auto done = co_await async::run_blocking(std::move(job));
  co_return joined(std::move(done));
}

boost::asio::awaitable<Result<void, ClientError>> FileStorage::clear_session() {
  const model::SaveTicket ticket = files_.session_ticket();
  auto job = [self = shared_from_this(), ticket]() -> Result<void, ClientError> {
    const auto remove_token = [&]() -> Result<void, ClientError> {
      auto removed = keyring::remove({self->service_, std::string(kSessionAccount), self->profile_});
      if (!removed) return std::unexpected(credential_store_error(removed.error()));
      return {};
    };
    return self->files_.clear_session(ticket, remove_token);
  };
  auto done = co_await async::run_blocking(std::move(job));
  co_return joined(std::move(done));
}

boost::asio::awaitable<Result<model::Preferences, ClientError>> FileStorage::load_preferences() {
  // Loading preferences touches only files_, never the keyring, and takes no ticket.
  auto job = [self = shared_from_this()] { return self->files_.load_preferences(); };
  auto done = co_await async::run_blocking(std::move(job));
  co_return joined(std::move(done));
}

boost::asio::awaitable<Result<void, ClientError>> FileStorage::save_preferences(model::Preferences preferences) {
  const model::SaveTicket ticket = files_.preferences_ticket();
  auto job = [self = shared_from_this(), ticket, preferences = std::move(preferences)] {
    return self->files_.save_preferences(preferences, ticket);
  };
  auto done = co_await async::run_blocking(std::move(job));
  co_return joined(std::move(done));
}

}  // namespace zun::client_core
