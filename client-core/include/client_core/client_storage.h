#pragma once
// What the client keeps between runs: the signed-in session (its token in the credential
// store, never in a file) and the user's preferences.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "base/log.h"
#include "model/client_error.h"
#include "model/preferences.h"
#include "model/user.h"

namespace zun::client_core {

struct StoredSession {
  std::string server_url;
  Secret<std::string> token;
  std::optional<model::User> user;

  friend bool operator==(const StoredSession&, const StoredSession&) = default;
};

// Every operation may wait on the disk or on the keyring (an unlock prompt waits for the
// user), so each runs on the blocking pool of the awaiting task's runtime. Failures are
// `Storage` errors.
class ClientStorage {
 public:
  virtual ~ClientStorage() = default;

  virtual boost::asio::awaitable<Result<std::optional<StoredSession>, model::ClientError>> load_session() = 0;
  // Taken by value: the copy lives in the coroutine, whatever the caller passed.
  virtual boost::asio::awaitable<Result<void, model::ClientError>> save_session(StoredSession session) = 0;
  virtual boost::asio::awaitable<Result<void, model::ClientError>> clear_session() = 0;
  virtual boost::asio::awaitable<Result<model::Preferences, model::ClientError>> load_preferences() = 0;
  virtual boost::asio::awaitable<Result<void, model::ClientError>> save_preferences(model::Preferences preferences) = 0;
};

}  // namespace zun::client_core
