// The guild and social handlers in the shell: the client first, then the arguments, then
// the session; answers as the page receives them; the guild event before the answer.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/async/runtime.h"
#include "chat_server/chat_server.h"
#include "client_core/client.h"
#include "desktop/command_groups.h"
#include "desktop/commands.h"
#include "guild/guild.h"
#include "social/social.h"
#include "model/client_identification.h"
#include "model/rest_records.h"

namespace zun::desktop {
namespace {

using namespace std::chrono_literals;

// Keeps the session in memory: these tests are about the handlers, not the keyring.
class MemoryStorage final : public client_core::ClientStorage {
 public:
  // load_session hands back what save_session last stored, and nothing after clear_session.
  boost::asio::awaitable<Result<std::optional<client_core::StoredSession>, model::ClientError>> load_session()
      override {
    co_return session_;
  }
  boost::asio::awaitable<Result<void, model::ClientError>> save_session(client_core::StoredSession session) override {
    session_ = std::move(session);
    co_return Result<void, model::ClientError>{};
  }
  boost::asio::awaitable<Result<void, model::ClientError>> clear_session() override {
    session_.reset();
    co_return Result<void, model::ClientError>{};
  }
  // Preferences always start at their defaults, and saving them keeps nothing.
  boost::asio::awaitable<Result<model::Preferences, model::ClientError>> load_preferences() override {
    co_return model::Preferences{};
  }
  boost::asio::awaitable<Result<void, model::ClientError>> save_preferences(model::Preferences) override {
    co_return Result<void, model::ClientError>{};
  }

 private:
  std::optional<client_core::StoredSession> session_;
};

class CommandsGuildTest : public ::testing::Test {
 protected:
  // Starts the chat server fixture, seeds ann and her guild home, and caps free plans at three
  // bots. It then starts the runtime and registers the command groups through add_command_groups.
  // The client is not made yet.
  CommandsGuildTest() : server_(std::move(*fixtures::ChatServer::start())) {
    ann_ = server_.add_user({.username = "ann"});
    guild_ = server_.add_guild(ann_.id, "home");
    server_.set_plan_limit("free", "max_bots", 3);
    rt_.start();
    add_command_groups(handlers_);
  }
  // The registry, and with it the client it manages, goes first; only then is the runtime stopped
  // and joined.
  ~CommandsGuildTest() override {
    registry_.reset();
    rt_.stop();
    rt_.join();
  }

  // Creates the client on first use: it subscribes to the client's events, then manages a Client
  // built from it. Until this runs, the handlers find no client state.
  client_core::Client& client() {
    if (!client_) {
      model::ClientSettings settings;
      settings.user_agent = model::user_agent_for(model::kClientCoreName, model::kClientCoreVersion);
      auto made =
          rt_.block_on(client_core::Client::create(rt_.executor(), settings, std::make_shared<MemoryStorage>()));
      client_ = std::move(**made);
      events_ = (*client_)->subscribe();
      registry_->manage(std::make_shared<client_core::Client>(*client_));
    }
    return *client_;
  }

  void sign_in() {
    auto& c = client();
    client_core::Rest anonymous(server_.base_url(), std::nullopt, c->http());
    std::optional<model::LoginRequest> body(model::LoginRequest{"ann", Secret<std::string>("password")});
    auto auth = *rt_.block_on(anonymous.request_json<model::AuthResponse, model::LoginRequest>(
        http::Method::Post, "/v1/auth/login", std::move(body)));
    ASSERT_TRUE(auth.has_value());
    (void)rt_.block_on(c->begin_session(server_.base_url(), auth->token, auth->user));
    // Drains the events from signing in, so a test sees only the events its own calls cause.
    while (events_.try_recv()) {
    }
  }

  // One call through the dispatcher: (ok, JSON text).
  std::pair<bool, std::string> invoke_call(const std::string& name, CallArgs args) {
    std::promise<std::pair<bool, std::string>> answered;
    auto future = answered.get_future();
    CommandCall call{name, std::move(args), CommandReply([&answered](bool ok, std::string json) {
                       answered.set_value({ok, std::move(json)});
                     })};
    EXPECT_TRUE(invoke_handler(handlers_, *registry_, rt_, call));
    // Waits up to 20 seconds; with no answer the result is false with the text "no answer".
    if (future.wait_for(20s) != std::future_status::ready) return {false, "no answer"};
    return future.get();
  }
  std::pair<bool, std::string> invoke(const std::string& name, const std::string& json) {
    return invoke_call(name, CallArgs(json));
  }

  async::Runtime rt_{async::RuntimeOptions{.worker_threads = 2, .name = "cmd"}};
  fixtures::ChatServer server_;
  fixtures::SeededUser ann_;
  fixtures::Id guild_ = 0;
  CommandHandlers handlers_;
  std::unique_ptr<Registry> registry_ = std::make_unique<Registry>();
  std::optional<client_core::Client> client_;
  async::Receiver<client_core::ClientEvent> events_;
};

TEST_F(CommandsGuildTest, BothGroupsRegisterTheirTwentyNineCommands) {
  // registered() must list the 29 names in exactly this order.
  const std::vector<std::string_view> expected = {
      "create_guild",    "update_guild",    "create_channel", "update_channel", "delete_channel", "create_invite",
      "list_invites",    "delete_invite",   "join_invite",    "preview_invite", "create_role",    "update_role",
      "delete_role",     "set_member_role", "kick_member",    "nudge_member",   "list_bots",      "create_bot",
      "reset_bot_token", "delete_bot",      "open_dm",        "leave_dm",       "add_friend",     "accept_friend",
      "remove_friend",   "admin_overview",  "admin_users",    "admin_guilds",   "admin_set_plan"};
  CommandHandlers two;
  add_guild_commands(two);
  add_social_commands(two);
  EXPECT_EQ(two.registered(), expected);
}

// The order of failures: the client, then the arguments, then the session; nothing is sent.
TEST_F(CommandsGuildTest, FailuresComeInTheirOrderAndSendNothing) {
  // The argument is wrong too, but the missing client is reported first.
  EXPECT_EQ(invoke("create_guild", R"({"name":5})"),
            std::make_pair(false, std::string(R"("state not managed for field `client` on command `create_guild`")")));
  client();
  // With the client managed but nobody signed in, an argument error still comes before the session
  // check.
  EXPECT_EQ(invoke("create_role", R"({"guildId":"1","request":{"name":"x","color":1.5}})"),
            std::make_pair(false, std::string(R"("invalid args `request` for command `create_role`: invalid type: )"
                                              R"(floating point `1.5`, expected u32")")));
  // An id given as a JSON number instead of a decimal string is refused.
  EXPECT_EQ(invoke("delete_bot", R"({"guildId":"1","botId":2})").second,
            R"("invalid args `botId` for command `delete_bot`: invalid type: integer `2`, expected an unsigned )"
            R"(64-bit integer as a decimal string")");
  // Valid arguments reach the session check, which fails with code 10003.
  EXPECT_EQ(invoke("kick_member", R"({"guildId":"1","userId":"2"})"),
            std::make_pair(false, std::string(R"({"code":10003,"message":"not signed in"})")));
  // A bytes payload passes the argument stage of admin_guilds and fails only at the session check.
  // open_dm needs recipientIds, so it fails on the payload itself.
  EXPECT_EQ(invoke_call("admin_guilds", CallArgs(RawBody())),
            std::make_pair(false, std::string(R"({"code":10003,"message":"not signed in"})")));
  EXPECT_EQ(invoke_call("open_dm", CallArgs(RawBody())).second,
            R"("invalid args `recipientIds` for command `open_dm`: command open_dm expected a value for key )"
            R"(recipientIds but the IPC call used a bytes payload")");
  // None of the failures above reached the server.
  EXPECT_TRUE(server_.request_log().empty());
}

// The page's call answers after the `guild` event went out, with the same snapshot.
TEST_F(CommandsGuildTest, CreateGuildPublishesTheGuildBeforeAnswering) {
  sign_in();
  auto [ok, result] = invoke("create_guild", R"({"name":" Kahve "})");
  ASSERT_TRUE(ok) << result;
  // try_recv does not wait, so the guild event must already be queued when the answer arrives.
  auto event = events_.try_recv();
  ASSERT_TRUE(event.has_value());
  ASSERT_EQ(event->kind(), client_core::ClientEventKind::Guild);
  // The answer is the JSON text of the same snapshot, and the name comes back trimmed from " Kahve
  // ".
  EXPECT_EQ(json::to_string(std::get<model::GuildSnapshot>(event->value)).value(), result);
  EXPECT_NE(result.find(R"("name":"Kahve")"), std::string::npos);
}

TEST_F(CommandsGuildTest, AnswersWithoutARecordAreNullAndTheOthersTheirRecord) {
  sign_in();
  const std::string g = std::to_string(guild_);
  // The answer carries the new bot's token, and the name "  helper " is trimmed to "helper".
  auto [ok, bots] = invoke("create_bot", R"({"guildId":")" + g + R"(","name":"  helper "})");
  ASSERT_TRUE(ok) << bots;
  EXPECT_NE(bots.find(R"("token":")"), std::string::npos);
  const auto bot = json::from_text<model::BotToken>(bots);
  ASSERT_TRUE(bot.has_value());
  EXPECT_EQ(bot->bot.user.display_name, "helper");
  // delete_bot has no record to return, so it answers null.
  EXPECT_EQ(
      invoke("delete_bot", R"({"guildId":")" + g + R"(","botId":")" + std::to_string(bot->bot.user.id.get()) + R"("})"),
      std::make_pair(true, std::string("null")));
  auto [listed, list] = invoke("list_bots", R"({"guildId":")" + g + R"("})");
  EXPECT_TRUE(listed);
  // After the deletion the list is empty; only the start of the text is checked, not maxBots.
  EXPECT_TRUE(list.starts_with(R"({"bots":[],"maxBots":)")) << list;
}

}  // namespace
}  // namespace zun::desktop
