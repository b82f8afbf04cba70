/*
 * Tests the command table, the one-shot reply, the dispatcher that runs registered coroutine
 * handlers on an async runtime, and RawBody. A test handler answers through
 * CommandContext::reply(), which a CommandReply wraps. The Answers helper records every answer, so
 * a test can check that exactly one arrived. DispatchTest::call sends a CommandCall through
 * invoke_handler and waits for the first answer. It then pauses briefly so that a stray second
 * answer would be caught.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/async/runtime.h"
#include "desktop/commands.h"

namespace zun::desktop {
namespace {

using namespace std::chrono_literals;

// Names must be distinct, each must be found at its own index, and each is 5 to 23 characters long
// with none of length 20 or 21; the probes below use those missing lengths, case and space
// variants, a trailing NUL and a one-letter-short prefix.
TEST(CommandTable, EveryNameIsFoundAtItsIndexAndNothingElse) {
  std::set<std::string_view> unique(kCommandNames.begin(), kCommandNames.end());
  EXPECT_EQ(unique.size(), kCommandCount);
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    EXPECT_EQ(find_command(kCommandNames[i]), i) << kCommandNames[i];
    const std::size_t n = kCommandNames[i].size();
    EXPECT_TRUE(n >= 5 && n <= 23 && n != 20 && n != 21) << kCommandNames[i];
  }
  for (std::string_view name : {"Login", "login ", " login", "LOGIN", "", "plugin:window|close", "send_messagE",
                                "aaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaaa", "disconnect_voice_member_", "logi"}) {
    EXPECT_FALSE(find_command(name)) << name;
  }
  EXPECT_FALSE(find_command(std::string_view("login\0", 6)));
}

struct Answers {
  std::mutex mutex;
  std::vector<std::pair<bool, std::string>> got;
  std::promise<void> first;
  // fired makes set_value run once, since a std::promise throws if it is set a second time.
  std::atomic<bool> fired{false};
  CommandReply reply() {
    return CommandReply([this](bool ok, std::string json) {
      std::lock_guard lock(mutex);
      got.emplace_back(ok, std::move(json));
      if (!fired.exchange(true)) first.set_value();
    });
  }
};

// A copy shares the first one's single answer: copy.ok("1") wins, and the later ok and fail_text
// are dropped. A reply destroyed without an answer sends a failure text instead.
TEST(CommandReply, AnswersOnceAndAnAbandonedCallFails) {
  Answers a;
  {
    CommandReply reply = a.reply();
    CommandReply copy = reply;
    copy.ok("1");
    reply.ok("2");
    reply.fail_text("late");
  }
  ASSERT_EQ(a.got.size(), 1u);
  EXPECT_EQ(a.got[0], std::make_pair(true, std::string("1")));

  Answers b;
  { CommandReply dropped = b.reply(); }
  ASSERT_EQ(b.got.size(), 1u);
  EXPECT_FALSE(b.got[0].first);
  EXPECT_EQ(b.got[0].second, "\"the command ended without an answer\"");
}

// g_active counts the sleepy handlers running now; g_most_active keeps the highest count seen.
std::atomic<int> g_active{0}, g_most_active{0};

boost::asio::awaitable<void> sleepy(CommandContext& context) {
  const int now = ++g_active;
  // The compare-exchange loop raises g_most_active to now unless another thread already stored a
  // higher value; a failed exchange reloads seen.
  for (int seen = g_most_active.load(); now > seen && !g_most_active.compare_exchange_weak(seen, now);) {
  }
  auto executor = co_await boost::asio::this_coro::executor;
  // The 200 ms wait keeps the first call running long enough for a second one to overlap it.
  boost::asio::steady_timer timer(executor, 200ms);
  co_await timer.async_wait(boost::asio::use_awaitable);
  --g_active;
  context.reply().ok("null");
}

boost::asio::awaitable<void> thrower(CommandContext&) {
  throw std::runtime_error("boom");
  // The unreachable co_return makes this function a coroutine, so the throw happens inside the
  // dispatched handler.
  co_return;
}

struct Client {};

// Shared state first, then the arguments in order.
boost::asio::awaitable<void> typed(CommandContext& context) {
  auto client = context.state<Client>("client");
  if (!client) co_return context.reply().fail_text(client.error());
  auto args = context.arguments("channelId");
  if (!args) co_return context.reply().fail(args.error());
  auto channel = args->required<model::Snowflake>("channelId");
  if (!channel) co_return context.reply().fail(channel.error());
  // A missing before and a null before both come back as an empty value, so both of those rows
  // answer newest.
  auto before = args->optional<model::Snowflake>("before");
  if (!before) co_return context.reply().fail(before.error());
  co_return context.reply().ok(before->has_value() ? "\"before\"" : "\"newest\"");
}

struct DispatchTest : ::testing::Test {
  async::Runtime runtime{async::RuntimeOptions{.worker_threads = 2, .name = "t"}};
  Registry registry;
  CommandHandlers handlers;
  void SetUp() override { runtime.start(); }

  std::pair<bool, std::string> call(std::string name, CallArgs args) {
    Answers a;
    auto done = a.first.get_future();
    CommandCall c{std::move(name), std::move(args), a.reply()};
    // When invoke_handler refuses the name, no reply is sent, so the not-found text is built here.
    if (!invoke_handler(handlers, registry, runtime, c)) return {false, command_not_found(c.name)};
    EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
    std::this_thread::sleep_for(20ms);  // a second answer would land here
    std::lock_guard lock(a.mutex);
    EXPECT_EQ(a.got.size(), 1u);
    return a.got.at(0);
  }
};

TEST_F(DispatchTest, UnregisteredAndUnknownNamesAreNotFound) {
  EXPECT_EQ(call("get_snapshot", std::string("{}")),
            std::make_pair(false, std::string("Command get_snapshot not found")));
  EXPECT_EQ(call("Login", std::string("{}")).second, "Command Login not found");
  EXPECT_TRUE(handlers.registered().empty());
  // add accepts only names that find_command recognises, so Login is refused while login
  // registers.
  EXPECT_FALSE(handlers.add("Login", sleepy));
  EXPECT_TRUE(handlers.add("login", sleepy));
  EXPECT_EQ(handlers.registered(), std::vector<std::string_view>{"login"});
}

TEST_F(DispatchTest, ArgumentsAreReadInOrderWithTheConventionTexts) {
  handlers.add("list_messages", typed);
  // The state check comes before any argument is read, so even an empty object fails on the
  // missing client.
  EXPECT_EQ(call("list_messages", std::string("{}")),
            std::make_pair(false, std::string("\"state not managed for field `client` on command `list_messages`\"")));
  registry.manage(std::make_shared<Client>());
  struct Row {
    CallArgs args;
    bool ok;
    std::string answer;
  };
  std::vector<Row> rows;
  rows.push_back({std::string(R"({"channelId":"12"})"), true, "\"newest\""});
  rows.push_back({std::string(R"({"channelId":"12","before":null,"extra":1})"), true, "\"newest\""});
  rows.push_back({std::string(R"({"channelId":"12","before":"3"})"), true, "\"before\""});
  rows.push_back({std::string(R"({"before":"3"})"), false,
                  "\"invalid args `channelId` for command `list_messages`: command list_messages missing required key "
                  "channelId\""});
  // A RawBody payload has no keys, so asking for channelId reports a bytes payload.
  rows.push_back({RawBody(-1, 0, {}), false,
                  "\"invalid args `channelId` for command `list_messages`: command list_messages expected a value for "
                  "key channelId but the IPC call used a bytes payload\""});
  for (auto& row : rows) {
    auto got = call("list_messages", std::move(row.args));
    EXPECT_EQ(got.first, row.ok);
    EXPECT_EQ(got.second, row.answer);
  }
  // A number where a Snowflake string is expected fails; only the start of the message is fixed
  // here.
  auto number = call("list_messages", std::string(R"({"channelId":12})"));
  EXPECT_FALSE(number.first);
  EXPECT_TRUE(number.second.starts_with("\"invalid args `channelId` for command `list_messages`: ")) << number.second;
}

TEST_F(DispatchTest, TwoCallsOverlapAndAThrowIsOneErrorAnswer) {
  handlers.add("set_away", sleepy);
  handlers.add("logout", thrower);
  auto first = std::async(std::launch::async, [&] { return call("set_away", std::string("{}")); });
  auto second = std::async(std::launch::async, [&] { return call("set_away", std::string("{}")); });
  EXPECT_EQ(first.get(), std::make_pair(true, std::string("null")));
  EXPECT_EQ(second.get(), std::make_pair(true, std::string("null")));
  // Two means both sleepy handlers were running at once on the two worker threads.
  EXPECT_EQ(g_most_active.load(), 2);  // side by side: the second did not wait for the first
  // The exception text becomes a single failure answer.
  EXPECT_EQ(call("logout", std::string("{}")), std::make_pair(false, std::string("\"the command failed: boom\"")));
}

// The file is unlinked right after mkstemp, so RawBody reads it through the descriptor alone. The
// content holds a NUL byte followed by 100000 more bytes. Moving the body leaves the source
// reporting size 0.
TEST(RawBody, ReadsBackFromAnUnlinkedFileAndFindsHeaders) {
  char path[] = "/tmp/zun-raw-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  const std::string bytes = std::string("a\0b", 3) + std::string(100000, 'z');
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  RawBody body(fd, bytes.size(), {{"x-kind", "avatar"}});
  RawBody moved = std::move(body);
  EXPECT_EQ(moved.read_all().value(), bytes);
  EXPECT_EQ(moved.header("x-kind"), "avatar");
  EXPECT_FALSE(moved.header("x-guild-id"));
  EXPECT_EQ(body.size(), 0u);
}

}  // namespace
}  // namespace zun::desktop
