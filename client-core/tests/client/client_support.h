/*
 * Sets up one chat server per test, seeded in the constructor, and starts the runtime; the Client
 * is made lazily by client() on first use. run blocks on the runtime and turns a failed task into
 * an exception, so every helper fails the test the same way. sign_in logs in over a token-less
 * REST client and begins a session, which also makes the Client if needed. The event helpers read
 * only the subscription opened when the Client is made, and requests filters the server's request
 * log. The destructor drops the client before stopping and joining the runtime, while members are
 * destroyed in reverse order, so the scratch folder is removed last.
 */
#pragma once
// The client tests' common ground: a runtime, the fake chat service with one user who owns
// a guild with two text channels, a Client over a FileStorage in a temporary folder with
// the outbox back-off scaled down, a gateway stand-in and an event reader.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/async/async.h"
#include "chat_server/chat_server.h"
#include "client_core/client.h"
#include "client_core/file_storage.h"
#include "model/client_identification.h"
#include "model/requests.h"
#include "model/rest_records.h"

namespace zun::client_core::testing {

using namespace std::chrono_literals;
using fixtures::ChatServer;
using fixtures::Fault;

class ScratchDir {
 public:
  // mkdtemp replaces the Xs in the buffer in place, which is why the path is read back from
  // `pattern` afterwards.
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zun-client-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The gateway stand-in: records the commands of each session until Close.
struct GatewayStandIn {
  std::mutex mutex;
  std::vector<GatewayCommand::Kind> commands;
  std::vector<std::uint64_t> generations;
  std::atomic<int> running{0};

  // Bumps `running` for its lifetime and records each command's kind under the mutex. It ends at
  // Close, or when recv yields nothing.
  static boost::asio::awaitable<void> run(GatewayStandIn* self, async::Receiver<GatewayCommand> rx) {
    ++self->running;
    while (auto command = co_await rx.recv()) {
      {
        std::lock_guard lock(self->mutex);
        self->commands.push_back(command->kind);
      }
      if (command->kind == GatewayCommand::Kind::Close) break;
    }
    --self->running;
  }
};

class ClientTest : public ::testing::Test {
 protected:
  ClientTest() : server_(start()) {
    user_ = server_.add_user({.username = "ann"});
    guild_ = server_.add_guild(user_.id, "home");
    channel_a_ = server_.add_channel(guild_, {.name = "a"});
    channel_b_ = server_.add_channel(guild_, {.name = "b"});
    rt_.start();
  }
  ~ClientTest() override {
    // The client goes first, while the runtime its tasks run on is still alive.
    client_.reset();
    rt_.stop();
    rt_.join();
  }

  static ChatServer start() {
    auto server = ChatServer::start();
    if (!server) throw std::runtime_error(server.error().message);
    return std::move(*server);
  }

  // Built fresh on each call. The storage location sits inside the scratch folder, so each test
  // starts with empty files.
  model::ClientSettings settings() const {
    model::ClientSettings s;
    s.user_agent = model::user_agent_for(model::kClientCoreName, model::kClientCoreVersion);
    s.outbox_backoff_base = 20ms;
    s.outbox_backoff_max = 200ms;
    s.storage = model::SettingsLocation{"zun-test", dir_.path() / "zun-test"};
    return s;
  }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    auto r = rt_.block_on(std::move(task));
    if (!r) throw std::runtime_error("task failed: " + r.error().to_string());
    return std::move(*r);
  }
  void run(boost::asio::awaitable<void> task) {
    auto r = rt_.block_on(std::move(task));
    if (!r) throw std::runtime_error("task failed: " + r.error().to_string());
  }

  Client& client() {
    if (!client_) {
      storage_ = FileStorage::open(settings().storage);
      ClientHooks hooks;
      GatewayStandIn* gateway = &gateway_;
      async::Runtime* rt = &rt_;
      // The hook holds raw pointers to gateway_ and rt_. Both outlive the client, because the
      // destructor resets client_ before stopping rt_.
      hooks.gateway = [gateway, rt](GatewayRun run, async::Receiver<GatewayCommand> rx) {
        {
          std::lock_guard lock(gateway->mutex);
          // Records the generation of each gateway run the client starts.
          gateway->generations.push_back(run.generation);
        }
        return rt->spawn(GatewayStandIn::run(gateway, std::move(rx)));
      };
      auto made = run(Client::create(rt_.executor(), settings(), storage_, std::move(hooks)));
      if (!made) throw std::runtime_error(made.error().to_string());
      client_.emplace(std::move(*made));
      // Every event helper reads this one subscription.
      events_ = (*client_)->subscribe();
    }
    return *client_;
  }

  // Signs in over REST as the seeded user and begins the session.
  model::SessionUser sign_in() {
    // No token: the login request is anonymous.
    Rest anonymous(server_.base_url(), std::nullopt, *make_http_client(settings()));
    std::optional<model::LoginRequest> body(model::LoginRequest{"ann", Secret<std::string>("password")});
    auto auth = run(anonymous.request_json<model::AuthResponse, model::LoginRequest>(
        http::Method::Post, "/v1/auth/login", std::move(body)));
    if (!auth) throw std::runtime_error(auth.error().to_string());
    // The raw token is kept in token_.
    token_ = auth->token.expose();
    return run(client()->begin_session(server_.base_url(), auth->token, auth->user));
  }

  // 0 when no session is active.
  std::uint64_t generation() { return client()->current_generation().value_or(0); }

  // The next event within `timeout`, or nullopt.
  std::optional<ClientEvent> next_event(std::chrono::milliseconds timeout = 5s) {
    auto* events = &events_;
    auto got = rt_.block_on([](async::Receiver<ClientEvent>* rx,
                               std::chrono::milliseconds t) -> boost::asio::awaitable<std::optional<ClientEvent>> {
      auto r = co_await async::with_timeout(t, rx->recv());
      // A timeout, or a receive that yields nothing, gives nullopt.
      if (!r) co_return std::nullopt;
      co_return std::move(*r);
    }(events, timeout));
    // A failed block_on also counts as no event.
    if (!got) return std::nullopt;
    return std::move(*got);
  }

  // Events until one of `kind` arrives (included), within `timeout` in all.
  std::vector<ClientEvent> events_until(ClientEventKind kind, std::chrono::milliseconds timeout = 5s) {
    std::vector<ClientEvent> out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      // The remaining time is recomputed on each pass. At least 1ms keeps a nearly spent deadline
      // from passing a zero timeout.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto e = next_event(std::max(left, 1ms));
      if (!e) break;
      out.push_back(std::move(*e));
      if (out.back().kind() == kind) return out;
    }
    // Reached on a timeout, on a quiet stream, or when the awaited kind never came.
    throw std::runtime_error("no event of the awaited kind");
  }

  // Every event that arrives within `quiet` of the previous one.
  std::vector<ClientEvent> drain_events(std::chrono::milliseconds quiet = 300ms) {
    std::vector<ClientEvent> out;
    while (auto e = next_event(quiet)) out.push_back(std::move(*e));
    return out;
  }

  std::vector<fixtures::LoggedRequest> requests(const std::string& method, const std::string& path_prefix) const {
    std::vector<fixtures::LoggedRequest> out;
    for (auto& r : server_.request_log()) {
      // The method must match exactly; the path only by prefix.
      if (r.method == method && r.path.starts_with(path_prefix)) out.push_back(r);
    }
    return out;
  }

  std::string messages_path_of(fixtures::Id channel) const {
    return "/v1/channels/" + std::to_string(channel) + "/messages";
  }

  template <class Pred>
  bool eventually(Pred pred, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      // Polls every 5ms and checks once more after the deadline, so a condition that turns true
      // right at the end still counts.
      if (pred()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return pred();
  }

  // Declared first so it is destroyed last, after the storage that writes into it.
  ScratchDir dir_;
  async::Runtime rt_{async::RuntimeOptions{.worker_threads = 2, .name = "client"}};
  ChatServer server_;
  fixtures::SeededUser user_;
  // 0 until the constructor seeds the server.
  fixtures::Id guild_ = 0;
  fixtures::Id channel_a_ = 0;
  fixtures::Id channel_b_ = 0;
  GatewayStandIn gateway_;
  std::shared_ptr<FileStorage> storage_;
  std::optional<Client> client_;
  async::Receiver<ClientEvent> events_;
  std::string token_;
};

}  // namespace zun::client_core::testing
