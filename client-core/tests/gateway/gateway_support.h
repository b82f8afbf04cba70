/*
 * Gives each gateway test a runtime with two workers, a fake chat service seeded with one user,
 * guild and text channel, and a Client built lazily over memory storage with the real gateway
 * starter. A test calls start_server, then client(), which attaches the log sink and subscribes to
 * events, then sign_in. Every event reader takes from that single subscription, so what one wait
 * consumes is gone for the next. The service's request and gateway logs back upgrades,
 * client_frames and server_frames. Tear-down drops the client before stopping the runtime and
 * detaches the log sink last.
 */
#pragma once
// The gateway tests' common ground: the fake chat service, a Client over an in-memory
// storage whose gateway is the real one, an event reader and the gateway's log lines.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "base/async/async.h"
#include "base/log.h"
#include "chat_server/chat_server.h"
#include "client_core/client.h"
#include "client_core/gateway.h"
#include "model/client_identification.h"

namespace zun::client_core::testing {

using namespace std::chrono_literals;
using fixtures::ChatServer;

// Sessions and preferences kept in memory.
class MemoryStorage final : public ClientStorage {
 public:
  // The mutex guards session_ because the client's runtime workers call these while the test
  // thread reads stored().
  boost::asio::awaitable<Result<std::optional<StoredSession>, model::ClientError>> load_session() override {
    std::lock_guard lock(mutex_);
    co_return session_;
  }
  boost::asio::awaitable<Result<void, model::ClientError>> save_session(StoredSession session) override {
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
    co_return Result<void, model::ClientError>{};
  }
  boost::asio::awaitable<Result<void, model::ClientError>> clear_session() override {
    std::lock_guard lock(mutex_);
    session_.reset();
    co_return Result<void, model::ClientError>{};
  }
  // Preferences always load as defaults and saves are dropped.
  boost::asio::awaitable<Result<model::Preferences, model::ClientError>> load_preferences() override {
    co_return model::Preferences{};
  }
  boost::asio::awaitable<Result<void, model::ClientError>> save_preferences(model::Preferences) override {
    co_return Result<void, model::ClientError>{};
  }
  std::optional<StoredSession> stored() const {
    std::lock_guard lock(mutex_);
    return session_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<StoredSession> session_;
};

// Collects the lines of one logger while it lives (debug level and up).
class LogLines final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Raises the logger to debug and remembers its old level; detach must run to remove the sink and
  // restore that level.
  static std::shared_ptr<LogLines> attach(const std::string& target) {
    auto sink = std::make_shared<LogLines>();
    sink->logger_ = log::logger(target);
    sink->old_level_ = sink->logger_->level();
    sink->logger_->set_level(spdlog::level::debug);
    sink->logger_->sinks().push_back(sink);
    return sink;
  }
  // Removes only this sink; a second call does nothing.
  void detach() {
    if (!logger_) return;
    std::erase_if(logger_->sinks(), [this](const auto& s) { return s.get() == this; });
    logger_->set_level(old_level_);
    logger_.reset();
  }
  // Returns a copy under the same mutex base_sink holds while calling sink_it_, so a line being
  // written is never half seen.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool contains(const std::string& text) {
    for (const auto& line : lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::size_t count(const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : lines())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

 protected:
  // Keeps the message text only, without level or time, so tests match on the text the gateway
  // logged.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.emplace_back(msg.payload.data(), msg.payload.size());
  }
  void flush_() override {}

 private:
  std::shared_ptr<spdlog::logger> logger_;
  spdlog::level::level_enum old_level_ = spdlog::level::info;
  std::vector<std::string> lines_;
};

class GatewayTest : public ::testing::Test {
 protected:
  GatewayTest() { rt_.start(); }
  // The client goes first so its tasks end while the runtime still runs; the sink is detached
  // last, after the workers have stopped logging.
  ~GatewayTest() override {
    client_.reset();
    rt_.stop();
    rt_.join();
    if (log_) log_->detach();
  }

  void start_server(fixtures::Config config = {}) {
    // Only a config still at the default interval gets 50 ms; a test that asks for the default
    // value explicitly is changed too.
    if (config.heartbeat_interval_ms == fixtures::Config{}.heartbeat_interval_ms) config.heartbeat_interval_ms = 50;
    auto server = ChatServer::start(std::move(config));
    if (!server) throw std::runtime_error(server.error().message);
    server_.emplace(std::move(*server));
    // Every test's service holds one user named ann, a guild named home owned by that user and a
    // channel named general.
    user_ = server_->add_user({.username = "ann"});
    guild_ = server_->add_guild(user_.id, "home");
    channel_ = server_->add_channel(guild_, {.name = "general"});
  }
  ChatServer& server() { return *server_; }

  // Short backoffs and deadlines keep retries fast; the CA is added only when the running service
  // has one, that is when it uses TLS.
  model::ClientSettings settings() const {
    model::ClientSettings s;
    s.user_agent = model::user_agent_for(model::kClientCoreName, model::kClientCoreVersion);
    s.outbox_backoff_base = 20ms;
    s.outbox_backoff_max = 200ms;
    s.gateway_backoff_base = 20ms;
    s.gateway_backoff_max = 100ms;
    s.connect_timeout = 2s;
    s.ready_snapshot_wait = 2s;
    if (server_ && !server_->ca_pem().empty()) s.extra_ca_pem = server_->ca_pem();
    return s;
  }

  // A Client whose sessions run the real gateway.
  Client& client(std::optional<model::ClientSettings> custom = std::nullopt, GatewayOptions options = {}) {
    // Only the first call uses custom and options; later calls return the existing client, so a
    // test wanting new settings resets client_ first.
    if (!client_) {
      if (!log_) log_ = LogLines::attach("client_core::gateway");
      ClientHooks hooks;
      hooks.gateway = make_gateway_starter(std::move(options));
      auto made = run(Client::create(rt_.executor(), custom ? *custom : settings(), storage_, std::move(hooks)));
      if (!made) throw std::runtime_error(made.error().to_string());
      client_.emplace(std::move(*made));
      // One subscription for the fixture's life; every event reader below takes events from it.
      events_ = (*client_)->subscribe();
    }
    return *client_;
  }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    // Throws when the task fails, so a test reaches its next line only with a value.
    auto r = rt_.block_on(std::move(task));
    if (!r) throw std::runtime_error("task failed: " + r.error().to_string());
    return std::move(*r);
  }
  void run(boost::asio::awaitable<void> task) {
    auto r = rt_.block_on(std::move(task));
    if (!r) throw std::runtime_error("task failed: " + r.error().to_string());
  }

  // Begins a session for the seeded user with its ready-made token.
  void sign_in(std::optional<std::string> base_url = std::nullopt) {
    model::User me;
    me.id = model::Snowflake(user_.id);
    me.username = "ann";
    run(client()->begin_session(base_url.value_or(server_->base_url()), Secret<std::string>(user_.token), me));
  }

  // nullopt when no event comes within the timeout.
  std::optional<ClientEvent> next_event(std::chrono::milliseconds timeout = 5s) {
    auto* rx = &events_;
    auto got = rt_.block_on([](async::Receiver<ClientEvent>* receiver,
                               std::chrono::milliseconds t) -> boost::asio::awaitable<std::optional<ClientEvent>> {
      auto r = co_await async::with_timeout(t, receiver->recv());
      if (!r) co_return std::nullopt;
      co_return std::move(*r);
    }(rx, timeout));
    if (!got) return std::nullopt;
    return std::move(*got);
  }

  // Events up to and including the first that `pred` accepts; throws when none comes in time.
  std::vector<ClientEvent> events_until(const std::function<bool(const ClientEvent&)>& pred,
                                        std::chrono::milliseconds timeout = 5s) {
    // Events read before the match stay in the returned list and are gone from the subscription,
    // so a later wait cannot see them.
    std::vector<ClientEvent> out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // At least 1 ms, so the last wait before the deadline never asks for zero or a negative
      // time.
      auto e = next_event(std::max(left, 1ms));
      if (!e) break;
      out.push_back(std::move(*e));
      if (pred(out.back())) return out;
    }
    throw std::runtime_error("the awaited event did not come");
  }

  static std::function<bool(const ClientEvent&)> is_state(model::ConnectionState state) {
    return [state](const ClientEvent& e) {
      const auto* c = std::get_if<model::ConnectionStatus>(&e.value);
      return c && c->state == state;
    };
  }
  std::vector<ClientEvent> until_state(model::ConnectionState state, std::chrono::milliseconds timeout = 5s) {
    return events_until(is_state(state), timeout);
  }

  // Ends at the first quiet period with no event.
  std::vector<ClientEvent> drain_events(std::chrono::milliseconds quiet = 300ms) {
    std::vector<ClientEvent> out;
    while (auto e = next_event(quiet)) out.push_back(std::move(*e));
    return out;
  }

  // The client's frames in the gateway log, in order.
  std::vector<std::string> client_frames(const std::string& op = {}) const {
    std::vector<std::string> out;
    for (const auto& f : server_->gateway_log()) {
      if (!f.from_client) continue;
      // Matched by substring on the raw frame text; an empty op keeps every client frame.
      if (!op.empty() && f.text.find("\"op\":\"" + op + "\"") == std::string::npos) continue;
      out.push_back(f.text);
    }
    return out;
  }
  std::vector<std::string> server_frames(const std::string& op) const {
    std::vector<std::string> out;
    for (const auto& f : server_->gateway_log()) {
      if (!f.from_client && f.text.find("\"op\":\"" + op + "\"") != std::string::npos) out.push_back(f.text);
    }
    return out;
  }

  std::vector<std::string> requests_for_guilds() const {
    std::vector<std::string> out;
    for (const auto& r : server_->request_log())
      if (r.method == "GET" && r.path.starts_with("/v1/guilds/")) out.push_back(r.path);
    return out;
  }

  // Counts every request to the gateway path, refused or not.
  std::size_t upgrades() const {
    std::size_t n = 0;
    for (const auto& r : server_->request_log())
      if (r.path == "/v1/gateway") ++n;
    return n;
  }

  template <class Pred>
  static bool eventually(Pred pred, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return pred();
  }

  // Declared first so it outlives the runtime: a fixture's own clock would be gone while
  // the gateway task still reads it between the derived class's tear-down and ours.
  async::ManualClock manual_;
  async::Runtime rt_{async::RuntimeOptions{.worker_threads = 2, .name = "gwtest"}};
  std::optional<ChatServer> server_;
  fixtures::SeededUser user_;
  fixtures::Id guild_ = 0;
  fixtures::Id channel_ = 0;
  std::shared_ptr<MemoryStorage> storage_ = std::make_shared<MemoryStorage>();
  // Empty until client() is first called; resetting it lets the next call build a new client.
  std::optional<Client> client_;
  async::Receiver<ClientEvent> events_;
  std::shared_ptr<LogLines> log_;
};

}  // namespace zun::client_core::testing
