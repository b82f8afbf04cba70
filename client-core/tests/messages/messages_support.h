#pragma once
// The message operations' tests: the client tests' ground, with a manual clock for the
// typing throttle and a recording voice side for the away flag.

#include <atomic>
#include <mutex>

#include "client_support.h"
#include "client_core/voice_watching.h"

namespace zun::client_core::testing {

// The voice side as far as the away flag goes: a watched-streams count set by the test;
// sync_watching sends the own voice state (watching, away) for one guild from a task of
// its own, as the real voice side does, and counts the updates it started and finished.
class RecordingVoice final : public VoiceWatching {
 public:
  RecordingVoice(boost::asio::any_io_executor executor, fixtures::Id guild) : executor_(executor), guild_(guild) {}

  void attach(std::weak_ptr<ClientInner> client) { client_ = std::move(client); }
  void watch(std::vector<model::Snowflake> users) {
    std::lock_guard lock(mutex_);
    watched_ = std::move(users);
  }

  AwaySwap swap_away(bool away) override {
    std::lock_guard lock(mutex_);
    return {std::exchange(away_, away), !watched_.empty()};
  }
  bool away() const override {
    std::lock_guard lock(mutex_);
    return away_;
  }
  void sync_watching() override {
    ++started;
    async::spawn(executor_, send_update(this));
  }

  std::atomic<int> started{0};
  std::atomic<int> finished{0};

 private:
  static boost::asio::awaitable<void> send_update(RecordingVoice* self) {
    auto client = self->client_.lock();
    if (!client) co_return;
    auto handle = client->rest();
    if (!handle) co_return;
    OwnVoiceStateUpdate update;
    {
      std::lock_guard lock(self->mutex_);
      update.watching = self->watched_;
      update.away = self->away_;
    }
    Rest rest = handle->first;
    const model::Snowflake guild(self->guild_);
    (void)co_await rest.update_own_voice_state(guild, std::move(update));
    ++self->finished;
  }

  boost::asio::any_io_executor executor_;
  fixtures::Id guild_;
  std::weak_ptr<ClientInner> client_;
  mutable std::mutex mutex_;
  bool away_ = false;
  std::vector<model::Snowflake> watched_;
};

class MessagesTest : public ClientTest {
 protected:
  MessagesTest() {
    bob_ = server_.add_user({.username = "bob"});
    server_.add_member(guild_, bob_.id);
    voice_channel_ = server_.add_channel(guild_, {.name = "talk", .kind = fixtures::ChannelKind::Voice});
    clock_ = std::make_shared<async::ManualClock>(async::Clock::time_point{} + std::chrono::hours(1));
    voice_ = std::make_shared<RecordingVoice>(rt_.executor(), guild_);
    // The client, built here with the clock and the voice side (client() then reuses it).
    storage_ = FileStorage::open(settings().storage);
    ClientHooks hooks;
    GatewayStandIn* gateway = &gateway_;
    async::Runtime* rt = &rt_;
    hooks.gateway = [gateway, rt](GatewayRun run, async::Receiver<GatewayCommand> rx) {
      {
        std::lock_guard lock(gateway->mutex);
        gateway->generations.push_back(run.generation);
      }
      return rt->spawn(GatewayStandIn::run(gateway, std::move(rx)));
    };
    hooks.watching = voice_;
    hooks.clock = clock_;
    auto made = run(Client::create(rt_.executor(), settings(), storage_, std::move(hooks)));
    if (!made) throw std::runtime_error(made.error().to_string());
    client_.emplace(std::move(*made));
    events_ = (*client_)->subscribe();
    voice_->attach(client_->inner());
  }

  // Signs `username` in over REST, begins the session and hands it the guild as Ready
  // would, so that the store keeps the guild's channel histories.
  model::SessionUser sign_in_as(const std::string& username) {
    Rest anonymous(server_.base_url(), std::nullopt, *make_http_client(settings()));
    std::optional<model::LoginRequest> body(model::LoginRequest{username, Secret<std::string>("password")});
    auto auth = run(anonymous.request_json<model::AuthResponse, model::LoginRequest>(
        http::Method::Post, "/v1/auth/login", std::move(body)));
    if (!auth) throw std::runtime_error(auth.error().to_string());
    auto user = run(client()->begin_session(server_.base_url(), auth->token, auth->user));
    Rest rest = client()->rest()->first;
    auto snapshot =
        run(rest.request_json<model::GuildSnapshot>(http::Method::Get, "/v1/guilds/" + std::to_string(guild_)));
    if (!snapshot) throw std::runtime_error(snapshot.error().to_string());
    std::vector<model::GuildSnapshot> guilds{std::move(*snapshot)};
    run(client()->apply_ready(generation(), user.user, model::StatusSetting::Online, {}, {}, std::move(guilds)));
    return user;
  }

  void sign_out() { run(client()->end_session(std::nullopt, true, true)); }

  std::vector<fixtures::LoggedRequest> logged(const std::string& method, const std::string& path_prefix) const {
    return requests(method, path_prefix);
  }

  // The page's error object of a failure.
  static std::string page_error(const model::ClientError& error) { return error.to_page_json(); }

  template <class T>
  RestResult<T> call(boost::asio::awaitable<RestResult<T>> task) {
    return run(std::move(task));
  }

  fixtures::SeededUser bob_;
  fixtures::Id voice_channel_ = 0;
  std::shared_ptr<async::ManualClock> clock_;
  std::shared_ptr<RecordingVoice> voice_;
};

}  // namespace zun::client_core::testing
