#pragma once
// The session token in the Secret Service. Private to the storage area: no libsecret or glib
// type leaves keyring.cpp.
//
// Each call opens its own keyring service object and drops it before returning. The bus is
// the process's session connection, at DBUS_SESSION_BUS_ADDRESS or $XDG_RUNTIME_DIR/bus; no
// bus is ever launched, and a bus that goes away gives errors, never the end of the process.
// Calls block (an unlock prompt waits for the
// user): run them on the blocking pool. Error texts are the keyring's own and never hold the
// token.

#include <optional>
#include <string>

#include "base/error.h"
#include "base/log.h"

namespace zun::client_core::keyring {

struct Entry {
  std::string service;  // the application name
  std::string account;  // "session"
  std::string profile;  // the absolute settings folder
};

// nullopt when there is no such entry.
Result<std::optional<Secret<std::string>>, TextError> read(const Entry& entry);
// Creates the entry or replaces its secret.
Result<void, TextError> write(const Entry& entry, const Secret<std::string>& secret, const std::string& label);
// An entry that does not exist counts as removed.
Result<void, TextError> remove(const Entry& entry);

}  // namespace zun::client_core::keyring
