/*
 * Implements the client core shared by the session's tasks: the active session guarded by
 * session_mutex_, a store and an outbox tagged with a session generation, the connection status,
 * and an event broadcast. Each sign-in takes the next generation; start_session publishes an
 * ActiveSession with it, starts the gateway task and the outbox sender, and every callback from
 * those tasks carries its generation and is ignored once that generation is no longer current.
 * begin_session, restore_session and end_session serialise on lifecycle_. end_session_locked tears
 * down in order: it detaches the session, closes and joins the gateway, signals the stop watch,
 * leaves voice, optionally logs out, fails queued messages, clears the store and reports Offline.
 * Client::create builds the core with stored preferences and a close guard whose destruction
 * closes any live session.
 */
#include "client_core/client.h"

#include <mutex>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <fmt/format.h>

#include "base/log.h"
#include "client_core/validation.h"
#include "model/nonce.h"

namespace zun::client_core {

namespace {

auto logger() { return log::logger("client_core::client"); }

// A voice side that is never in a call, until the real one is attached.
class IdleVoice final : public VoiceSide {
 public:
  model::VoiceStatus status() const override { return {}; }
  boost::asio::awaitable<void> leave() override { co_return; }
  void stop_level_reporting() override {}
};

ClientEvent event_of(model::ConnectionStatus status) { return ClientEvent{std::move(status)}; }

}  // namespace

// Uses IdleVoice when no voice hook is given and make_unwatched_voice() when no watching hook is
// given. The store starts at generation 0, the same value end_session_locked resets it to, and the
// connection starts Offline.
ClientInner::ClientInner(Private, boost::asio::any_io_executor executor, model::ClientSettings settings,
                         std::shared_ptr<ClientStorage> storage, http::Client http, ClientHooks hooks)
    : settings_(std::move(settings)),
      executor_(std::move(executor)),
      storage_(std::move(storage)),
      http_(std::move(http)),
      gateway_starter_(std::move(hooks.gateway)),
      voice_(hooks.voice ? std::move(hooks.voice) : std::make_shared<IdleVoice>()),
      watching_(hooks.watching ? std::move(hooks.watching) : make_unwatched_voice()),
      clock_(std::move(hooks.clock)),
      store_(StoreSlot{Store(settings_.message_cache_limit), 0}),
      connection_(model::ConnectionStatus{model::ConnectionState::Offline, std::nullopt}),
      outbox_(Outbox(settings_.outbox_backoff_base, settings_.outbox_backoff_max)) {}

// The core is always built inside a shared_ptr, which the shared_from_this calls in start_session
// and on_gateway_connected rely on. The Private tag argument limits who can call the constructor.
std::shared_ptr<ClientInner> ClientInner::make(boost::asio::any_io_executor executor, model::ClientSettings settings,
                                               std::shared_ptr<ClientStorage> storage, http::Client http,
                                               ClientHooks hooks) {
  return std::make_shared<ClientInner>(Private{}, std::move(executor), std::move(settings), std::move(storage),
                                       std::move(http), std::move(hooks));
}

// Fails only when the HTTP client cannot be built; preferences that cannot be loaded are logged
// and replaced with defaults.
boost::asio::awaitable<RestResult<Client>> Client::create(boost::asio::any_io_executor executor,
                                                          model::ClientSettings settings,
                                                          std::shared_ptr<ClientStorage> storage, ClientHooks hooks) {
  auto http = make_http_client(settings);
  if (!http) co_return std::unexpected(std::move(http.error()));
  auto loaded = co_await storage->load_preferences();
  model::Preferences preferences;
  if (loaded) {
    preferences = std::move(*loaded);
  } else {
    logger()->warn("preferences unavailable, using defaults: {}", loaded.error().to_string());
  }
  auto inner = ClientInner::make(std::move(executor), std::move(settings), std::move(storage), std::move(*http),
                                 std::move(hooks));
  inner->preferences_.set(std::move(preferences));
  // The guard keeps only a weak reference, so it does not keep the core alive.
  auto guard = std::make_shared<ClientCloseGuard>(inner);
  co_return Client(std::move(inner), std::move(guard));
}

// If the core still exists when the guard is destroyed, its session is closed synchronously.
ClientCloseGuard::~ClientCloseGuard() {
  if (auto inner = inner_.lock()) inner->close_from_guard();
}

// Synchronous teardown that can run inside a destructor. It detaches the session, sends Close to
// the gateway and sets the stop watch, which ends the outbox sender. Unlike end_session_locked, it
// does not join the gateway, leave voice, or clear the store and the outbox.
void ClientInner::close_from_guard() {
  std::unique_lock lock(session_mutex_);
  if (!session_) return;
  auto session = std::exchange(session_, nullptr);
  (void)session->commands.send(GatewayCommand{GatewayCommand::Kind::Close, std::nullopt, std::nullopt});
  session->closed.send(true);
}

// Sending and counting happen under one lock, so the count returned by subscribe_counted matches
// exactly the events its receiver will and will not see.
void ClientInner::emit(ClientEvent event) {
  std::lock_guard lock(emit_mutex_);
  subscribers_.send(event);
  ++published_;
}

std::pair<async::Receiver<ClientEvent>, std::uint64_t> ClientInner::subscribe_counted() {
  std::lock_guard lock(emit_mutex_);
  return {subscribers_.subscribe(), published_};
}

std::uint64_t ClientInner::published_events() const {
  std::lock_guard lock(emit_mutex_);
  return published_;
}

std::shared_ptr<ActiveSession> ClientInner::current_session() const {
  std::shared_lock lock(session_mutex_);
  return session_;
}

// Returns nullopt when signed out, so a comparison with any task's generation fails.
std::optional<std::uint64_t> ClientInner::current_generation() const {
  std::shared_lock lock(session_mutex_);
  if (!session_) return std::nullopt;
  return session_->generation;
}

RestResult<std::pair<Rest, std::uint64_t>> ClientInner::rest() const {
  std::shared_lock lock(session_mutex_);
  if (!session_) return std::unexpected(ClientError::not_signed_in());
  return std::pair<Rest, std::uint64_t>(session_->rest, session_->generation);
}

// Returns the REST handle only while the given generation is current, so a background task never
// sends with a newer session's token.
std::optional<Rest> ClientInner::rest_for_session(std::uint64_t generation) const {
  std::shared_lock lock(session_mutex_);
  if (!session_ || session_->generation != generation) return std::nullopt;
  return session_->rest;
}

// Emits a ConnectionStatus event only when the state or the ping actually changes; an identical
// update is silent.
void ClientInner::set_connection_state(std::uint64_t generation, model::ConnectionState state,
                                       std::optional<std::uint32_t> ping) {
  if (current_generation() != generation) return;
  const model::ConnectionStatus next{state, ping};
  const bool changed = connection_.with_lock([&](model::ConnectionStatus& status) {
    if (status == next) return false;
    status = next;
    return true;
  });
  if (changed) emit(event_of(next));
}

// The ping is recorded only while Connected and is never emitted as an event on its own.
void ClientInner::update_ping(std::uint64_t generation, std::uint32_t ping_ms) {
  if (current_generation() != generation) return;
  connection_.with_lock([&](model::ConnectionStatus& status) {
    if (status.state == model::ConnectionState::Connected) status.ping_ms = ping_ms;
  });
}

// exchange makes a repeated value a no-op, so presence is sent only on a real change and only
// while a session exists.
void ClientInner::set_idle(bool idle) {
  if (idle_.exchange(idle) == idle) return;
  if (auto session = current_session()) {
    (void)session->commands.send(GatewayCommand{GatewayCommand::Kind::UpdatePresence, idle, std::nullopt});
  }
}

// Callers hold lifecycle_. The store and the outbox are tagged with the new generation before the
// session is published, so any task that sees the session finds them ready. The gateway task is
// stored under its mutex so that end_session_locked can take it.
model::SessionUser ClientInner::start_session(std::string server_url, Secret<std::string> token, model::User user) {
  const std::uint64_t generation = ++session_counter_;
  store_.with_lock([&](StoreSlot& slot) {
    slot.store.clear();
    slot.store.set_me(user);
    slot.generation = generation;
  });
  outbox_.with_lock([&](Outbox& outbox) { outbox.set_generation(generation); });
  auto [commands_tx, commands_rx] = async::unbounded_channel<GatewayCommand>();
  auto [closed_tx, closed_rx] = async::watch(false);
  auto session = std::make_shared<ActiveSession>(Rest(server_url, token, http_), server_url, token,
                                                 std::move(commands_tx), std::move(closed_tx), generation);
  {
    std::unique_lock lock(session_mutex_);
    session_ = session;
  }
  // Runs after the session is published, because set_connection_state ignores a generation that is
  // not current.
  set_connection_state(generation, model::ConnectionState::Connecting, std::nullopt);
  if (gateway_starter_) {
    auto run = GatewayRun::create(shared_from_this(), generation, gateway_url(server_url), token);
    auto task = gateway_starter_(std::move(run), std::move(commands_rx));
    std::lock_guard lock(session->gateway_task_mutex);
    session->gateway_task = std::move(task);
  }
  async::spawn(executor_, outbox_sender(shared_from_this(), generation, std::move(closed_rx)));
  return model::SessionUser{std::move(user), std::move(server_url)};
}

boost::asio::awaitable<void> ClientInner::store_session(std::string server_url, Secret<std::string> token,
                                                        model::User user) {
  StoredSession stored{std::move(server_url), std::move(token), std::move(user)};
  auto saved = co_await storage_->save_session(std::move(stored));
  if (!saved) {
    logger()->warn("storing the session failed: {}", saved.error().to_string());
    emit(ClientEvent{saved.error()});
  }
}

boost::asio::awaitable<void> ClientInner::clear_stored_session() {
  auto cleared = co_await storage_->clear_session();
  if (!cleared) {
    logger()->warn("clearing the stored session failed: {}", cleared.error().to_string());
    emit(ClientEvent{cleared.error()});
  }
}

// Copies the server URL under the session lock and reads the user from the store separately.
// Returns nullopt when signed out or when the store holds no user yet.
std::optional<model::SessionUser> ClientInner::session_user() const {
  std::string server_url;
  {
    std::shared_lock lock(session_mutex_);
    if (!session_) return std::nullopt;
    server_url = session_->server_url;
  }
  auto me = read_store([](const Store& store) { return store.me(); });
  if (!me) return std::nullopt;
  return model::SessionUser{std::move(*me), std::move(server_url)};
}

// The connection status and the voice status are captured under the same lock.
model::ClientSnapshot ClientInner::snapshot() const {
  model::ClientSnapshot snap;
  snap.me = session_user();
  store_.with_lock([&](const StoreSlot& slot) {
    snap.guilds = slot.store.guilds();
    snap.status = slot.store.status();
    snap.dms = slot.store.dms();
    snap.relationships = slot.store.relationships();
  });
  connection_.with_lock([&](const model::ConnectionStatus& status) {
    snap.connection = status;
    snap.voice = voice_->status();
  });
  return snap;
}

// Stores the session again only when the Ready user differs from the cached one. The snapshot is
// emitted only if the session is still current after the awaits.
boost::asio::awaitable<void> ClientInner::apply_ready(std::uint64_t generation, model::User user,
                                                      model::StatusSetting status, std::vector<model::DmChannel> dms,
                                                      std::vector<model::Relationship> relationships,
                                                      std::vector<model::GuildSnapshot> guilds) {
  if (current_generation() != generation) co_return;
  bool user_changed = false;
  const bool applied = write_store(generation, [&](Store& store) {
    const auto old = store.me();
    user_changed = !old || *old != user;
    store.apply_ready(user, status, std::move(dms), std::move(relationships), std::move(guilds));
  });
  if (!applied) co_return;
  if (user_changed) {
    // Only the session that received this Ready is stored: a newer session's record is
    // never overwritten with this user.
    std::optional<std::pair<std::string, Secret<std::string>>> current;
    {
      std::shared_lock lock(session_mutex_);
      if (session_ && session_->generation == generation) current.emplace(session_->server_url, session_->token);
    }
    if (current) co_await store_session(std::move(current->first), std::move(current->second), user);
  }
  if (current_generation() == generation) emit(ClientEvent{snapshot()});
}

// Handles the server's echo of a message that carries a nonce and was written by the signed-in
// user. remove succeeds once per nonce, so whichever arrives first, the send response or this
// echo, produces the only ack.
void ClientInner::acknowledge_own_message(const model::Message& message) {
  if (!message.nonce) return;
  const auto me = read_store([](const Store& store) { return store.me_id(); });
  if (!me || *me != message.author_id) return;
  auto removed = outbox_.with_lock([&](Outbox& outbox) { return outbox.remove(*message.nonce); });
  if (removed) emit(ClientEvent{model::MessageAckPayload{*message.nonce, message}});
}

// Applies the change locally and emits it right away, without waiting for the server; the presence
// command is sent without checking whether it was delivered.
RestResult<void> ClientInner::set_status(model::StatusSetting status) {
  auto session = current_session();
  if (!session) return std::unexpected(ClientError::not_signed_in());
  model::Event update = model::StatusSettingUpdateEvent{status};
  write_store(session->generation, [&](Store& store) { store.apply(update); });
  (void)session->commands.send(GatewayCommand{GatewayCommand::Kind::UpdatePresence, std::nullopt, status});
  emit(ClientEvent{std::move(update)});
  return {};
}

// Writes to the store first and emits afterwards. An UnknownEvent is applied but never emitted.
// The created message is copied before the event is moved, so the outbox ack can still use it.
void ClientInner::handle_event(std::uint64_t generation, model::Event event) {
  if (current_generation() != generation) return;
  if (!write_store(generation, [&](Store& store) { store.apply(event); })) return;
  const auto* created = std::get_if<model::MessageCreateEvent>(&event);
  std::optional<model::Message> message;
  if (created) message = created->payload;
  if (!std::holds_alternative<model::UnknownEvent>(event)) emit(ClientEvent{std::move(event)});
  if (message) acknowledge_own_message(*message);
}

// On every connection all queued entries become due and the sender is woken. History catch-up runs
// only when the connection was not a resume.
void ClientInner::on_gateway_connected(std::uint64_t generation, bool resumed) {
  if (current_generation() != generation) return;
  // Carries the last known ping over into the Connected state.
  const auto ping = connection().ping_ms;
  set_connection_state(generation, model::ConnectionState::Connected, ping);
  outbox_.with_lock([](Outbox& outbox) { outbox.make_all_due(Outbox::Clock::now()); });
  wake_sender();
  if (!resumed) async::spawn(executor_, message_catch_up(shared_from_this(), generation));
}

boost::asio::awaitable<model::SessionUser> ClientInner::begin_session(std::string server_url, Secret<std::string> token,
                                                                      model::User user) {
  auto lifecycle = co_await lifecycle_.lock();
  // Ends any existing session with a server logout but keeps stored data, then saves the new
  // session before starting it.
  if (current_generation()) co_await end_session_locked(std::nullopt, false, true);
  co_await store_session(server_url, token, user);
  co_return start_session(std::move(server_url), std::move(token), std::move(user));
}

boost::asio::awaitable<std::optional<model::SessionUser>> ClientInner::restore_session() {
  auto lifecycle = co_await lifecycle_.lock();
  // When already signed in, returns the current user without reading storage.
  if (current_generation()) co_return session_user();
  auto loaded = co_await storage_->load_session();
  // Nothing is restored on a storage error, when no record exists, or when the record has no user.
  if (!loaded || !*loaded || !(*loaded)->user) co_return std::nullopt;
  StoredSession stored = std::move(**loaded);
  co_return start_session(std::move(stored.server_url), std::move(stored.token), std::move(*stored.user));
}

boost::asio::awaitable<void> ClientInner::end_session(std::optional<std::uint64_t> generation, bool clear_stored,
                                                      bool notify_server) {
  auto lifecycle = co_await lifecycle_.lock();
  co_await end_session_locked(generation, clear_stored, notify_server);
}

// A nullopt generation ends whatever session is active; a given generation ends the session only
// while it is current, so a stale caller cannot end a newer session.
boost::asio::awaitable<void> ClientInner::end_session_locked(std::optional<std::uint64_t> generation, bool clear_stored,
                                                             bool notify_server) {
  std::shared_ptr<ActiveSession> session;
  {
    std::unique_lock lock(session_mutex_);
    if (!session_ || (generation && session_->generation != *generation)) co_return;
    session = std::exchange(session_, nullptr);
  }
  (void)session->commands.send(GatewayCommand{GatewayCommand::Kind::Close, std::nullopt, std::nullopt});
  std::optional<async::TaskHandle<void>> gateway;
  {
    std::lock_guard lock(session->gateway_task_mutex);
    gateway = std::exchange(session->gateway_task, std::nullopt);
  }
  // Waits at most one second for the gateway task, then continues either way.
  if (gateway) (void)co_await gateway->join_for(std::chrono::seconds(1));
  // Setting the stop watch ends the outbox sender's wait.
  session->closed.send(true);
  co_await voice_->leave();
  if (notify_server) {
    auto sent = co_await session->rest.send(http::Method::Post, "/v1/auth/logout");
    if (!sent) logger()->info("server logout failed (the token expires on its own): {}", sent.error().to_string());
  }
  // Detaches the outbox from every session and empties it; each queued message is reported failed
  // with signed_out.
  auto drained = outbox_.with_lock([](Outbox& outbox) {
    outbox.set_generation(0);
    return outbox.drain();
  });
  for (auto& entry : drained) {
    emit(ClientEvent{model::MessageFailedPayload{std::move(entry.nonce), ClientError::signed_out()}});
  }
  store_.with_lock([](StoreSlot& slot) {
    slot.store.clear();
    slot.generation = 0;
  });
  typing_sent_at_.with_lock(
      [](std::unordered_map<std::uint64_t, std::chrono::steady_clock::time_point>& typing) { typing.clear(); });
  const model::ConnectionStatus offline{model::ConnectionState::Offline, std::nullopt};
  connection_.set(offline);
  emit(event_of(offline));
  emit(ClientEvent{voice_->status()});
  if (clear_stored) co_await clear_stored_session();
}

// Passing the current generation keeps a session started in the meantime from being ended. Without
// a session, voice is still left, and level reporting is stopped in both cases.
boost::asio::awaitable<void> ClientInner::shutdown() {
  if (auto generation = current_generation()) {
    co_await end_session(*generation, false, false);
  } else {
    co_await voice_->leave();
  }
  voice_->stop_level_reporting();
}

// Only validates and queues the message; the outbox sender does the sending. The returned nonce
// identifies the later MessageAck or MessageFailed event.
RestResult<std::string> ClientInner::send_message(std::uint64_t channel_id, std::string content,
                                                  std::vector<std::uint64_t> attachment_ids) {
  if (attachment_ids.size() > kMaxAttachments) {
    return std::unexpected(ClientError::validation("attachmentIds", "too many attachments"));
  }
  if (auto invalid = validate_outgoing_content(content, attachment_ids.size())) return std::unexpected(*invalid);
  const auto generation = current_generation();
  if (!generation) return std::unexpected(ClientError::not_signed_in());
  std::string nonce = model::make_nonce();
  OutboxEntry entry{.nonce = nonce,
                    .content = std::move(content),
                    .attachment_ids = std::move(attachment_ids),
                    .next_attempt = Outbox::Clock::now(),
                    .channel_id = channel_id,
                    .attempt = 0,
                    .in_flight = false};
  // Queued under the generation read above; a false result is reported as not signed in.
  const bool queued = outbox_.with_lock([&](Outbox& outbox) { return outbox.enqueue(std::move(entry), *generation); });
  if (!queued) return std::unexpected(ClientError::not_signed_in());
  wake_sender();
  return nonce;
}

RestResult<void> ClientInner::retry_message(const std::string& nonce) {
  if (!current_generation()) return std::unexpected(ClientError::not_signed_in());
  const bool found =
      outbox_.with_lock([&](Outbox& outbox) { return outbox.retry_failed(nonce, Outbox::Clock::now()); });
  // NotFound when retry_failed finds nothing for this nonce.
  if (!found) return std::unexpected(ClientError::api(model::ApiError::NotFound{}));
  wake_sender();
  return {};
}

// Unlike retry_message, this works even when signed out.
RestResult<void> ClientInner::discard_message(const std::string& nonce) {
  const bool found = outbox_.with_lock([&](Outbox& outbox) { return outbox.discard_failed(nonce); });
  if (!found) return std::unexpected(ClientError::api(model::ApiError::NotFound{}));
  return {};
}

}  // namespace zun::client_core
