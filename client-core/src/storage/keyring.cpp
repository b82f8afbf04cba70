/*
 * Implements the keyring functions on libsecret. Each public call first makes a CallContext, so
 * glib work lands on a private main context. It then opens a Connection, which checks for a
 * session bus, takes the shared bus connection and opens a SecretService proxy with a 20 second
 * default call timeout. Entries are items of one schema with service, account and profile
 * attributes. read and remove search with unlocking enabled, and write stores into the default
 * collection. GErrors become TextError through Failure, with a fixed fallback when glib gave no
 * error.
 */
#include "storage/keyring.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include <gio/gio.h>
#include <libsecret/secret.h>

namespace zun::client_core::keyring {
namespace {

// 20'000 ms, set as the service proxy's default D-Bus call timeout.
constexpr int kCallTimeoutMs = 20'000;
constexpr std::string_view kLockedText = "the keyring is locked";

const SecretSchema* session_schema() {
  // Three string attributes; the entry with a null name ends the list, and the remaining fields
  // stay null.
  static const SecretSchema schema = {
      "zun.StoredSession",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"profile", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  return &schema;
}

// These deleters let std::unique_ptr release glib objects with the matching free function, so
// every early return frees them.
struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using Ref = std::unique_ptr<T, GObjectUnref>;

struct HashUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ItemsFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct CharsFree {
  void operator()(gchar* s) const { g_free(s); }
};

// Owns a GError and turns it into our error text.
class Failure {
 public:
  Failure() = default;
  Failure(const Failure&) = delete;
  Failure& operator=(const Failure&) = delete;
  ~Failure() { g_clear_error(&error_); }
  GError** out() { return &error_; }
  bool failed() const { return error_ != nullptr; }
  // Falls back to the given text when glib set no error; otherwise strips the remote D-Bus error
  // name so only the message remains.
  TextError text(std::string_view fallback) {
    if (error_ == nullptr) return TextError{std::string(fallback)};
    g_dbus_error_strip_remote_error(error_);
    return TextError{error_->message};
  }

 private:
  GError* error_ = nullptr;
};

// Everything glib does for one call (the bus connection, its replies and signals, a prompt)
// runs on a main context of the calling thread's own, dropped at the end of the call.
class CallContext {
 public:
  // Pushed as thread default, so glib calls made on this thread attach their sources and replies
  // to this context.
  CallContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~CallContext() {
    // Runs whatever is still pending without blocking, so callbacks queued during the call finish
    // before the context is popped and freed.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  CallContext(const CallContext&) = delete;
  CallContext& operator=(const CallContext&) = delete;

 private:
  GMainContext* context_;
};

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The session bus's address, without ever launching one.
Result<std::string, TextError> session_bus_address() {
  // The environment variable wins; otherwise $XDG_RUNTIME_DIR/bus counts only if it exists and is
  // a socket.
  if (auto address = env_or_empty("DBUS_SESSION_BUS_ADDRESS"); !address.empty()) return address;
  if (auto runtime = env_or_empty("XDG_RUNTIME_DIR"); !runtime.empty()) {
    const std::string socket = runtime + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      // Escaped for D-Bus address syntax, so a folder with special characters still forms a valid
      // unix:path= address.
      std::unique_ptr<gchar, CharsFree> escaped(g_dbus_address_escape_value(socket.c_str()));
      return "unix:path=" + std::string(escaped.get());
    }
  }
  return fail("no session bus: DBUS_SESSION_BUS_ADDRESS is not set");
}

class Connection {
 public:
  static Result<Connection, TextError> open() {
    // The address serves only as a gate and as error text; g_bus_get_sync then finds the bus
    // itself.
    auto address = session_bus_address();
    if (!address) return std::unexpected(address.error());
    Failure failure;
    // The process's shared connection: libsecret builds its services on no other.
    Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, failure.out()));
    if (!bus) {
      return fail("cannot reach the session bus at " + *address + ": " + failure.text("no connection").to_string());
    }
    // A bus that goes away must not end the process with it.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    if (g_dbus_connection_is_closed(bus.get())) return fail("the connection to the session bus was lost");
    // The same Failure serves both calls, since a successful bus step leaves it empty.
    Ref<SecretService> service(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, failure.out()));
    if (!service) return std::unexpected(failure.text("cannot reach the keyring"));
    g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(service.get()), kCallTimeoutMs);
    return Connection(std::move(bus), std::move(service));
  }

  Connection(Connection&&) = default;
  // Movable so open can return it by value, but not assignable.
  Connection& operator=(Connection&&) = delete;
  ~Connection() = default;

  SecretService* service() const { return service_.get(); }

  // The items of the entry, unlocked first when they can be (that may prompt).
  Result<std::unique_ptr<GList, ItemsFree>, TextError> find(const Entry& entry, bool with_secrets) {
    std::unique_ptr<GHashTable, HashUnref> attributes(attributes_of(entry));
    // SECRET_SEARCH_ALL returns every match, SECRET_SEARCH_UNLOCK tries to unlock locked items
    // (possibly through a prompt), and secrets are loaded only when asked.
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                (with_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    Failure failure;
    GList* found =
        secret_service_search_sync(service(), session_schema(), attributes.get(), flags, nullptr, failure.out());
    // A failed search can still hand back a list, which is freed here before the error is
    // returned.
    if (failure.failed()) {
      g_list_free_full(found, g_object_unref);
      return std::unexpected(failure.text("search failed"));
    }
    // No match gives a null list.
    return std::unique_ptr<GList, ItemsFree>(found);
  }

  static GHashTable* attributes_of(const Entry& entry) {
    // The caller owns the returned table.
    return secret_attributes_build(session_schema(), "service", entry.service.c_str(), "account", entry.account.c_str(),
                                   "profile", entry.profile.c_str(), nullptr);
  }

 private:
  Connection(Ref<GDBusConnection> bus, Ref<SecretService> service)
      : bus_(std::move(bus)), service_(std::move(service)) {}

  Ref<GDBusConnection> bus_;
  Ref<SecretService> service_;
};

}  // namespace

Result<std::optional<Secret<std::string>>, TextError> read(const Entry& entry) {
  CallContext context;
  auto connection = Connection::open();
  if (!connection) return std::unexpected(connection.error());
  auto items = connection->find(entry, true);
  if (!items) return std::unexpected(items.error());
  // A null list means no item matched, which is reported as no entry.
  if (*items == nullptr) return std::optional<Secret<std::string>>();
  for (GList* l = items->get(); l != nullptr; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    // Items still locked or without a loaded secret are skipped, and the first readable one wins:
    // with a locked item before an unlocked one, the second item's secret is returned.
    if (secret_item_get_locked(item)) continue;
    std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
    if (!value) continue;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<Secret<std::string>>(Secret<std::string>(std::string(bytes, length)));
  }
  // Items exist but none could be read, so the result is an error, not an absent entry.
  return fail(std::string(kLockedText));
}

Result<void, TextError> write(const Entry& entry, const Secret<std::string>& secret, const std::string& label) {
  CallContext context;
  auto connection = Connection::open();
  if (!connection) return std::unexpected(connection.error());
  std::unique_ptr<GHashTable, HashUnref> attributes(Connection::attributes_of(entry));
  // The secret is stored as text/plain with its explicit length, so embedded zero bytes are kept.
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_value_new(secret.expose().data(), static_cast<gssize>(secret.expose().size()), "text/plain"));
  Failure failure;
  // With the same three attributes, libsecret updates the matching item in the default collection
  // instead of adding a second one.
  const gboolean stored =
      secret_service_store_sync(connection->service(), session_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                label.c_str(), value.get(), nullptr, failure.out());
  if (!stored) return std::unexpected(failure.text("the keyring did not store the secret"));
  return {};
}

Result<void, TextError> remove(const Entry& entry) {
  CallContext context;
  auto connection = Connection::open();
  if (!connection) return std::unexpected(connection.error());
  auto items = connection->find(entry, false);
  if (!items) return std::unexpected(items.error());
  // Every item is checked for a lock before any is deleted, so an entry with a locked item deletes
  // nothing.
  for (GList* l = items->get(); l != nullptr; l = l->next) {
    if (secret_item_get_locked(static_cast<SecretItem*>(l->data))) return fail(std::string(kLockedText));
  }
  // Items are deleted one by one; the first failure stops the loop and leaves earlier deletions in
  // place.
  for (GList* l = items->get(); l != nullptr; l = l->next) {
    Failure failure;
    if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, failure.out())) {
      return std::unexpected(failure.text("the keyring did not delete the secret"));
    }
  }
  return {};
}

}  // namespace zun::client_core::keyring
