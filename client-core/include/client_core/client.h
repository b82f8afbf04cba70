#pragma once
// The Client: the one object through which the shell, the page commands, the gateway task
// and the voice side reach the client core. Copies share one ClientInner; when the last
// Client handle goes, the current session is closed.
//
//   auto client = Client::create(executor, settings, storage);          // once per process
//   auto events = (*client)->subscribe();                               // the page's events
//   co_await (*client)->begin_session(url, token, user);                // after a sign-in
//   auto nonce = (*client)->send_message(channel, "hi", {});            // queued, sent in the background
//   co_await (*client)->end_session(std::nullopt, true, true);          // sign-out
//
// Sessions are numbered (generations). The tasks of a session (gateway, outbox sender,
// catch-up) carry their generation and act only while that session is current. The locks
// of the shared state are short and never held across a wait; beginning, restoring and
// ending sessions are serialised by one asynchronous lifecycle lock so that two sessions
// are never live at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "base/async/broadcast.h"
#include "base/async/clock.h"
#include "base/async/channel.h"
#include "base/async/guarded.h"
#include "base/async/mutex.h"
#include "base/async/notify.h"
#include "base/async/task.h"
#include "base/async/watch.h"
#include "base/http/client.h"
#include "client_core/client_event.h"
#include "client_core/client_storage.h"
#include "client_core/gateway_helpers.h"
#include "client_core/outbox.h"
#include "client_core/rest.h"
#include "client_core/store.h"
#include "client_core/voice_watching.h"
#include "model/client_identification.h"
#include "model/client_status.h"
#include "model/page_payloads.h"
#include "model/preferences.h"
#include "model/presence.h"

namespace zun::client_core {

struct GatewayCommand {
  enum class Kind { UpdatePresence, Close };
  Kind kind = Kind::Close;
  std::optional<bool> idle;
  std::optional<model::StatusSetting> status;
};

struct ActiveSession {
  Rest rest;
  std::string server_url;
  Secret<std::string> token;
  async::Sender<GatewayCommand> commands;
  async::WatchSender<bool> closed;
  std::uint64_t generation = 0;
  std::mutex gateway_task_mutex;
  std::optional<async::TaskHandle<void>> gateway_task;
};

// The voice side as the session lifecycle sees it; the real one comes with the voice work.
class VoiceSide {
 public:
  virtual ~VoiceSide() = default;
  virtual model::VoiceStatus status() const = 0;
  virtual boost::asio::awaitable<void> leave() = 0;
  virtual void stop_level_reporting() = 0;
};

// Starts the gateway task of a session; it receives the session's commands and ends on
// Close (or when every sender is gone). Without a starter no gateway task runs.
using GatewayStarter = std::function<async::TaskHandle<void>(GatewayRun run, async::Receiver<GatewayCommand> commands)>;

struct ClientHooks {
  GatewayStarter gateway;
  std::shared_ptr<VoiceSide> voice;         // none: a voice side that is never in a call
  std::shared_ptr<VoiceWatching> watching;  // none: the away flag only, nothing watched
  std::shared_ptr<async::Clock> clock;      // none: the steady clock (the typing throttle reads it)
};

class ClientInner : public std::enable_shared_from_this<ClientInner> {
  struct Private {};

 public:
  ClientInner(Private, boost::asio::any_io_executor executor, model::ClientSettings settings,
              std::shared_ptr<ClientStorage> storage, http::Client http, ClientHooks hooks);

  const model::ClientSettings& settings() const { return settings_; }
  const std::string& user_agent() const { return settings_.user_agent; }
  boost::asio::any_io_executor executor() const { return executor_; }
  ClientStorage& storage() const { return *storage_; }
  // The shared HTTP client, for requests to a server the page names (no session, no token).
  const http::Client& http() const { return http_; }

  // Events.
  async::Receiver<ClientEvent> subscribe() { return subscribers_.subscribe(); }
  // A subscription with the number of events published before it began, taken together,
  // so that a subscriber can tell how far it has got against published_events().
  std::pair<async::Receiver<ClientEvent>, std::uint64_t> subscribe_counted();
  std::uint64_t published_events() const;
  void emit(ClientEvent event);

  // The session slot.
  RestResult<std::pair<Rest, std::uint64_t>> rest() const;
  std::optional<Rest> rest_for_session(std::uint64_t generation) const;
  std::optional<std::uint64_t> current_generation() const;
  std::uint64_t session_counter() const { return session_counter_.load(); }

  // Connection status.
  void set_connection_state(std::uint64_t generation, model::ConnectionState state, std::optional<std::uint32_t> ping);
  void update_ping(std::uint64_t generation, std::uint32_t ping_ms);
  model::ConnectionStatus connection() const { return connection_.get(); }

  void set_idle(bool idle);
  bool idle() const { return idle_.load(); }
  model::Preferences preferences() const { return preferences_.get(); }

  // Session start, snapshot and Ready.
  model::SessionUser start_session(std::string server_url, Secret<std::string> token, model::User user);
  boost::asio::awaitable<void> store_session(std::string server_url, Secret<std::string> token, model::User user);
  boost::asio::awaitable<void> clear_stored_session();
  std::optional<model::SessionUser> session_user() const;
  model::ClientSnapshot snapshot() const;
  boost::asio::awaitable<void> apply_ready(std::uint64_t generation, model::User user, model::StatusSetting status,
                                           std::vector<model::DmChannel> dms,
                                           std::vector<model::Relationship> relationships,
                                           std::vector<model::GuildSnapshot> guilds);
  void acknowledge_own_message(const model::Message& message);
  RestResult<void> set_status(model::StatusSetting status);

  // The gateway's calls: one dispatched event, and a (re)connection.
  void handle_event(std::uint64_t generation, model::Event event);
  void on_gateway_connected(std::uint64_t generation, bool resumed);

  // Sign-in, restore, sign-out and shutdown.
  boost::asio::awaitable<model::SessionUser> begin_session(std::string server_url, Secret<std::string> token,
                                                           model::User user);
  // The stored session, started when there is one with its user; nothing otherwise.
  boost::asio::awaitable<std::optional<model::SessionUser>> restore_session();
  boost::asio::awaitable<void> end_session(std::optional<std::uint64_t> generation, bool clear_stored,
                                           bool notify_server);
  boost::asio::awaitable<void> shutdown();
  // Holds every begin, restore and end of a session off until the guard goes, so that a
  // restore made of steps of its own (a request, then start_session or
  // clear_stored_session) never interleaves with a sign-in.
  boost::asio::awaitable<async::MutexGuard<>> lock_lifecycle() {
    auto guard = co_await lifecycle_.lock();
    co_return guard;
  }
  // The outbox.
  RestResult<std::string> send_message(std::uint64_t channel_id, std::string content,
                                       std::vector<std::uint64_t> attachment_ids);
  RestResult<void> retry_message(const std::string& nonce);
  RestResult<void> discard_message(const std::string& nonce);
  Outbox outbox_copy() const {
    return outbox_.with_lock([](const Outbox& o) { return o; });
  }

  // Messages that exist, history and the activity signals (messages.cpp).
  boost::asio::awaitable<RestResult<std::vector<model::Message>>> list_messages(model::Snowflake channel_id,
                                                                                std::optional<model::Snowflake> before,
                                                                                std::optional<std::uint32_t> limit);
  boost::asio::awaitable<RestResult<void>> edit_message(model::Snowflake channel_id, model::Snowflake message_id,
                                                        std::string content);
  boost::asio::awaitable<RestResult<void>> delete_message(model::Snowflake channel_id, model::Snowflake message_id);
  boost::asio::awaitable<RestResult<void>> send_typing(model::Snowflake channel_id);
  void set_away(bool away);
  bool away() const { return watching_->away(); }

  // An attachment of the signed-in server (its URL under the session's server URL) saved
  // into `folder` under a free name; the path of the written file. No token is sent.
  boost::asio::awaitable<RestResult<std::filesystem::path>> download_attachment(std::string url, std::string filename,
                                                                                std::filesystem::path folder);

  // One file into a channel, streamed from `read` with "uploadProgress" events; the
  // attachment the server made.
  boost::asio::awaitable<RestResult<model::Attachment>> upload_attachment(model::Snowflake channel,
                                                                          std::string filename,
                                                                          std::string content_type,
                                                                          std::string upload_id, std::uint64_t total,
                                                                          ProgressBody::ReadAt read);
  boost::asio::awaitable<RestResult<model::User>> update_me(model::UpdateMeRequest request);
  // PUT with an image, DELETE without; the updated user or guild.
  boost::asio::awaitable<RestResult<model::User>> set_user_image(UserImageKind kind, std::optional<ImageUpload> image);
  boost::asio::awaitable<RestResult<model::Guild>> set_guild_image(model::Snowflake guild, GuildImageKind kind,
                                                                   std::optional<ImageUpload> image);

  // Reads of the store under its lock (copies).
  template <class F>
  auto read_store(F&& f) const {
    return store_.with_lock([&](const StoreSlot& slot) { return f(slot.store); });
  }
  // Writes into the store only while `generation` is the session the store belongs to.
  template <class F>
  bool write_store(std::uint64_t generation, F&& f) {
    return store_.with_lock([&](StoreSlot& slot) {
      if (generation == 0 || slot.generation != generation) return false;
      f(slot.store);
      return true;
    });
  }

  // Test probes: passes the outbox senders have made so far.
  std::uint64_t sender_passes() const { return sender_passes_.load(); }

  // Called by the close guard when the last Client goes.
  void close_from_guard();

  static std::shared_ptr<ClientInner> make(boost::asio::any_io_executor executor, model::ClientSettings settings,
                                           std::shared_ptr<ClientStorage> storage, http::Client http,
                                           ClientHooks hooks);

 private:
  friend boost::asio::awaitable<void> outbox_sender(std::shared_ptr<ClientInner>, std::uint64_t,
                                                    async::WatchReceiver<bool>);
  friend boost::asio::awaitable<void> message_catch_up(std::shared_ptr<ClientInner>, std::uint64_t);
  friend class Client;

  struct StoreSlot {
    Store store;
    std::uint64_t generation = 0;  // the session the store's content belongs to; 0: none
  };

  std::shared_ptr<ActiveSession> current_session() const;
  boost::asio::awaitable<void> end_session_locked(std::optional<std::uint64_t> generation, bool clear_stored,
                                                  bool notify_server);
  void wake_sender() { outbox_wakeup_.notify_one(); }

  const model::ClientSettings settings_;
  const boost::asio::any_io_executor executor_;
  const std::shared_ptr<ClientStorage> storage_;
  const http::Client http_;
  const GatewayStarter gateway_starter_;
  const std::shared_ptr<VoiceSide> voice_;
  const std::shared_ptr<VoiceWatching> watching_;
  const std::shared_ptr<async::Clock> clock_;

  async::Broadcast<ClientEvent> subscribers_;
  mutable std::mutex emit_mutex_;  // keeps the count in publication order
  std::uint64_t published_ = 0;
  async::Guarded<StoreSlot> store_;
  async::Guarded<model::ConnectionStatus> connection_;
  mutable std::shared_mutex session_mutex_;
  std::shared_ptr<ActiveSession> session_;
  std::atomic<std::uint64_t> session_counter_{0};
  async::Guarded<Outbox> outbox_;
  async::Notify outbox_wakeup_;
  async::Guarded<model::Preferences> preferences_;
  async::Guarded<std::unordered_map<std::uint64_t, std::chrono::steady_clock::time_point>> typing_sent_at_;
  std::atomic<bool> idle_{false};
  // Serialises begin, restore and end of sessions; held across their waits on purpose.
  async::Mutex<> lifecycle_;
  std::atomic<std::uint64_t> sender_passes_{0};
};

class ClientCloseGuard {
 public:
  explicit ClientCloseGuard(std::weak_ptr<ClientInner> inner) : inner_(std::move(inner)) {}
  ~ClientCloseGuard();
  ClientCloseGuard(const ClientCloseGuard&) = delete;
  ClientCloseGuard& operator=(const ClientCloseGuard&) = delete;

 private:
  std::weak_ptr<ClientInner> inner_;
};

class Client {
 public:
  // Builds the HTTP client (a bad user agent fails here with Network) and loads the
  // preferences (defaults, with one warning, when they cannot be read).
  static boost::asio::awaitable<RestResult<Client>> create(boost::asio::any_io_executor executor,
                                                           model::ClientSettings settings,
                                                           std::shared_ptr<ClientStorage> storage,
                                                           ClientHooks hooks = {});

  ClientInner* operator->() const { return inner_.get(); }
  ClientInner& operator*() const { return *inner_; }
  const std::shared_ptr<ClientInner>& inner() const { return inner_; }

 private:
  Client(std::shared_ptr<ClientInner> inner, std::shared_ptr<ClientCloseGuard> guard)
      : inner_(std::move(inner)), guard_(std::move(guard)) {}

  std::shared_ptr<ClientInner> inner_;
  std::shared_ptr<ClientCloseGuard> guard_;
};

// The session's outbox sender and the history catch-up after a fresh identification.
boost::asio::awaitable<void> outbox_sender(std::shared_ptr<ClientInner> client, std::uint64_t generation,
                                           async::WatchReceiver<bool> closed);
boost::asio::awaitable<void> message_catch_up(std::shared_ptr<ClientInner> client, std::uint64_t generation);

// True when `url` is `base_url`, a "/" and a path without "." or ".." segments (also
// written with %2e), compared byte for byte.
bool is_attachment_url(std::string_view base_url, std::string_view url);

// Test hook: replaces every upload's time limit while set.
void set_upload_time_limit_override(std::optional<std::chrono::milliseconds> limit);

inline constexpr std::uint32_t kCatchUpPageLimit = 100;
inline constexpr std::uint32_t kCatchUpPageBudget = 5;

}  // namespace zun::client_core
