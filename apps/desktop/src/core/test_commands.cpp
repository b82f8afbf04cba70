#include "desktop/test_commands.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "base/log.h"
#include "client_core/client.h"
#include "client_core/rest.h"
#include "desktop/main_window_control.h"
#include "model/requests.h"
#include "model/rest_records.h"
#include "model/snowflake.h"

namespace zun::desktop {
namespace {

// A client core stand-in: hands every subscriber each event published after it subscribed.
class TestEventSource final : public ClientEventSource {
 public:
  EventSubscription subscribe() override {
    auto [tx, rx] = async::unbounded_channel<client_core::ClientEvent>();
    std::lock_guard lock(mutex_);
    senders_.push_back(std::move(tx));
    return {std::move(rx), published_};
  }
  std::uint64_t published() const override {
    std::lock_guard lock(mutex_);
    return published_;
  }
  void publish(const client_core::ClientEvent& event) {
    std::lock_guard lock(mutex_);
    for (auto& tx : senders_) (void)tx.send(event);
    ++published_;
  }

 private:
  mutable std::mutex mutex_;
  std::uint64_t published_ = 0;
  std::vector<async::Sender<client_core::ClientEvent>> senders_;
};

// Test events go out the way the client core's own do when there is one, so that they
// queue in order with its events; otherwise through the stand-in source.
void publish(Registry& registry, const client_core::ClientEvent& event) {
  if (auto client = registry.try_get<client_core::Client>()) {
    (*client)->emit(event);
  } else if (auto source = registry.try_get<TestEventSource>()) {
    source->publish(event);
  }
}

// Records what the forwarding did to the native side, as lines the page can read back.
class NativeRecord final : public ViewerWindows, public InlineView, public TrayChecks {
 public:
  void close(model::Snowflake user) override { note(fmt::format("viewer.close {}", user.get())); }
  void close_all() override { note("viewer.close_all"); }
  std::optional<model::Snowflake> shown_user() override {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  void hide() override {
    {
      std::lock_guard lock(mutex_);
      shown_.reset();
    }
    note("inline.hide");
  }
  void show_voice_state(bool self_mute, bool self_deaf) override {
    note(fmt::format("tray mute={} deafen={}", self_mute && !self_deaf, self_deaf));
  }
  void show_inline(std::optional<model::Snowflake> user) {
    std::lock_guard lock(mutex_);
    shown_ = user;
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  void note(std::string line) {
    // Also in the log, where the order against the updater's steps survives a restart.
    zun::log::logger("zun_desktop::test")->info("native: {}", line);
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::optional<model::Snowflake> shown_;
  std::vector<std::string> lines_;
};

boost::asio::awaitable<void> sleep_ms(std::uint64_t ms) {
  auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(executor, std::chrono::milliseconds(ms));
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// null
boost::asio::awaitable<void> test_noop(CommandContext& context) {
  context.reply().ok("null");
  co_return;
}

// {"ms"}: answers {"started", "ended"} (steady clock, ms) after sleeping, for overlap tests.
boost::asio::awaitable<void> test_block(CommandContext& context) {
  auto args = context.arguments("ms");
  if (!args) co_return context.reply().fail(args.error());
  auto ms = args->required<std::uint64_t>("ms");
  if (!ms) co_return context.reply().fail(ms.error());
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  const auto started = now();
  co_await sleep_ms(*ms);
  context.reply().ok(fmt::format("{{\"started\":{},\"ended\":{}}}", started, now()));
}

// JSON: the argument object back. Raw: {"size", "fnv", "headers"}, fnv the FNV-1a 64-bit
// hash of the bytes as a decimal string.
boost::asio::awaitable<void> test_echo(CommandContext& context) {
  if (const RawBody* raw = context.raw_body()) {
    std::uint64_t hash = 14695981039346656037ull;
    std::string chunk(1 << 16, '\0');
    for (std::uint64_t at = 0; at < raw->size();) {
      auto n = raw->read_at(at, chunk);
      if (!n) co_return context.reply().fail_text(n.error().message);
      if (*n == 0) break;
      for (std::size_t i = 0; i < *n; ++i) {
        hash ^= static_cast<unsigned char>(chunk[i]);
        hash *= 1099511628211ull;
      }
      at += *n;
    }
    json::Object headers;
    for (const auto& [name, value] : raw->headers()) headers.emplace_back(name, json::Value(value));
    json::Object out;
    out.emplace_back("fnv", json::Value(std::to_string(hash)));
    out.emplace_back("headers", json::Value(std::move(headers)));
    out.emplace_back("size", json::Value(raw->size()));
    co_return context.reply().ok(json::to_string(json::Value(std::move(out))).value_or("null"));
  }
  auto args = context.arguments("value");
  if (!args) co_return context.reply().fail(args.error());
  auto value = args->required<json::Value>("value");
  if (!value) co_return context.reply().fail(value.error());
  context.reply().ok(json::to_string(*value).value_or("null"));
}

// {"reset"?: bool}: this process's resident memory and its peak, in KiB; reset first sets
// the peak back to what is resident now.
boost::asio::awaitable<void> test_memory(CommandContext& context) {
  auto args = context.arguments("reset");
  if (!args) co_return context.reply().fail(args.error());
  auto reset = args->optional<bool>("reset");
  if (!reset) co_return context.reply().fail(reset.error());
  if (reset->value_or(false)) {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    if (!clear.flush()) co_return context.reply().fail_text("the peak could not be reset");
  }
  std::ifstream status("/proc/self/status");
  std::uint64_t rss = 0, peak = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) rss = std::strtoull(line.c_str() + 6, nullptr, 10);
    if (line.starts_with("VmHWM:")) peak = std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  context.reply().ok(fmt::format("{{\"rssKiB\":{},\"peakKiB\":{}}}", rss, peak));
}

// Stands in for send_message's argument reading until its handler is built: the client
// first, then channelId, content, attachmentIds; answers {"nonce"}.
boost::asio::awaitable<void> standin_send_message(CommandContext& context) {
  auto source = context.state<ClientEventSource>("client");
  if (!source) co_return context.reply().fail_text(source.error());
  auto args = context.arguments("channelId");
  if (!args) co_return context.reply().fail(args.error());
  auto channel = args->required<model::Snowflake>("channelId");
  if (!channel) co_return context.reply().fail(channel.error());
  auto content = args->required<std::string>("content");
  if (!content) co_return context.reply().fail(content.error());
  auto attachments = args->optional<std::vector<model::Snowflake>>("attachmentIds");
  if (!attachments) co_return context.reply().fail(attachments.error());
  context.reply().ok("{\"nonce\":\"test-nonce\"}");
}

// {"events": [{"watching": {"userId", "watching"}} | {"voice": [selfMute, selfDeaf]}
// | {"error": text}], "inline": userId|null}: sets the inline view's user, then publishes
// the events in order.
boost::asio::awaitable<void> test_publish(CommandContext& context) {
  auto args = context.arguments("events");
  if (!args) co_return context.reply().fail(args.error());
  auto list = args->required<std::vector<json::Value>>("events");
  if (!list) co_return context.reply().fail(list.error());
  auto shown = args->optional<model::Snowflake>("inline");
  if (!shown) co_return context.reply().fail(shown.error());
  std::vector<client_core::ClientEvent> events;
  for (const auto& item : *list) {
    if (const json::Value* w = item.find("watching")) {
      auto payload = json::from_value<model::WatchingPayload>(*w);
      if (!payload) co_return context.reply().fail_text(payload.error().message);
      events.push_back(client_core::ClientEvent{std::move(*payload)});
    } else if (const json::Value* v = item.find("voice")) {
      const json::Array* flags = v->as_array();
      if (flags == nullptr || flags->size() != 2 || !(*flags)[0].as_bool() || !(*flags)[1].as_bool()) {
        co_return context.reply().fail_text("voice: [selfMute, selfDeaf]");
      }
      model::VoiceStatus status;
      status.self_mute = *(*flags)[0].as_bool();
      status.self_deaf = *(*flags)[1].as_bool();
      events.push_back(client_core::ClientEvent{status});
    } else if (const json::Value* e = item.find("error")) {
      auto text = json::from_value<std::string>(*e);
      if (!text) co_return context.reply().fail_text(text.error().message);
      events.push_back(client_core::ClientEvent{model::ClientError::storage(std::move(*text))});
    } else {
      co_return context.reply().fail_text("unknown test event");
    }
  }
  if (auto record = context.registry().try_get<NativeRecord>()) record->show_inline(*shown);
  for (const auto& event : events) publish(context.registry(), event);
  context.reply().ok("null");
}

// {"count", "size", "progress"}: publishes `count` error events whose message is `size`
// bytes, in order (message "<i>:" then padding); with "progress" true, uploadProgress events
// whose `sent` counts up instead (cheap for the page to take).
boost::asio::awaitable<void> test_flood(CommandContext& context) {
  auto args = context.arguments("count");
  if (!args) co_return context.reply().fail(args.error());
  auto count = args->required<std::uint32_t>("count");
  if (!count) co_return context.reply().fail(count.error());
  auto size = args->optional<std::uint32_t>("size");
  if (!size) co_return context.reply().fail(size.error());
  auto progress = args->optional<bool>("progress");
  if (!progress) co_return context.reply().fail(progress.error());
  for (std::uint32_t i = 0; i < *count; ++i) {
    if (progress->value_or(false)) {
      publish(context.registry(), client_core::ClientEvent{model::UploadProgressPayload{"up-bench", i, *count}});
      continue;
    }
    std::string text = fmt::format("{}:", i);
    if (size->value_or(0) > text.size()) text.resize(**size, 'x');
    publish(context.registry(), client_core::ClientEvent{model::ClientError::storage(std::move(text))});
  }
  context.reply().ok("null");
}

// The native side effects recorded since the last call.
boost::asio::awaitable<void> test_native(CommandContext& context) {
  auto record = context.registry().try_get<NativeRecord>();
  json::Array lines;
  for (auto& line : record->take()) lines.emplace_back(std::move(line));
  context.reply().ok(json::to_string(json::Value(std::move(lines))).value_or("null"));
  co_return;
}

// Leaves without answering, and throws: the task edge answers each once.
boost::asio::awaitable<void> test_silent(CommandContext&) { co_return; }
boost::asio::awaitable<void> test_throw(CommandContext&) {
  throw std::runtime_error("boom");
  co_return;
}

boost::asio::awaitable<client_core::RestResult<model::SessionUser>> sign_in(client_core::Client client,
                                                                            std::string base,
                                                                            model::LoginRequest login) {
  auto http = client_core::make_http_client(client->settings());
  if (!http) co_return std::unexpected(http.error());
  const client_core::Rest rest(base, std::nullopt, *http);
  auto body = json::try_to_string(login);
  if (!body) co_return std::unexpected(model::ClientError::protocol(body.error().to_string()));
  auto answer = co_await rest.request(http::Method::Post, "/v1/auth/login", std::move(*body));
  if (!answer) co_return std::unexpected(answer.error());
  auto auth = client_core::Rest::decode<model::AuthResponse>(*answer);
  if (!auth) co_return std::unexpected(auth.error());
  co_return co_await client->begin_session(base, std::move(auth->token), std::move(auth->user));
}

// {"serverUrl", "username", "password"}: signs in through the REST layer and starts the
// session, as set-up for tests of commands that need one. Answers the session's user.
boost::asio::awaitable<void> test_sign_in(CommandContext& context) {
  auto client = context.state<client_core::Client>("client");
  if (!client) co_return context.reply().fail_text(client.error());
  auto args = context.arguments("serverUrl");
  if (!args) co_return context.reply().fail(args.error());
  auto server = args->required<std::string>("serverUrl");
  if (!server) co_return context.reply().fail(server.error());
  auto username = args->required<std::string>("username");
  if (!username) co_return context.reply().fail(username.error());
  auto password = args->required<std::string>("password");
  if (!password) co_return context.reply().fail(password.error());
  std::string base = *server;
  while (!base.empty() && base.back() == '/') base.pop_back();
  model::LoginRequest login{*username, Secret<std::string>(*password)};
  auto session = co_await sign_in(**client, std::move(base), std::move(login));
  if (!session) co_return context.reply().fail(model::CommandError(session.error()));
  context.reply().ok(json::to_string(*session).value_or("null"));
}

// From now on the commands find no window "main".
boost::asio::awaitable<void> test_forget_main(CommandContext& context) {
  if (auto main = context.registry().try_get<MainWindowControl>()) main->detach();
  context.reply().ok("null");
  co_return;
}

// {"url", "script"}: the script's result in another web view showing `url`.
boost::asio::awaitable<void> test_other_view(CommandContext& context) {
  auto args = context.arguments("url");
  if (!args) co_return context.reply().fail(args.error());
  auto url = args->required<std::string>("url");
  if (!url) co_return context.reply().fail(url.error());
  auto script = args->required<std::string>("script");
  if (!script) co_return context.reply().fail(script.error());
  auto views = context.registry().try_get<TestOtherView>();
  if (!views) co_return context.reply().fail_text("no other view in this shell");
  // The handler waits for the view: a call is answered before its task ends.
  auto [tx, rx] = async::unbounded_channel<std::pair<bool, std::string>>();
  CommandReply relay([tx = std::move(tx)](bool ok, std::string json) mutable { (void)tx.send({ok, std::move(json)}); });
  views->open(std::move(*url), std::move(*script), std::move(relay));
  auto answer = co_await rx.recv();
  if (!answer) co_return context.reply().fail_text("the other view gave no answer");
  if (answer->first) co_return context.reply().ok(std::move(answer->second));
  context.reply().fail_json(std::move(answer->second));
}

}  // namespace

void add_test_commands(CommandHandlers& handlers, Registry& registry) {
  auto source = std::make_shared<TestEventSource>();
  registry.manage(source);
  registry.manage<ClientEventSource>(source);
  auto record = std::make_shared<NativeRecord>();
  registry.manage(record);
  registry.manage<ViewerWindows>(record);
  registry.manage<InlineView>(record);
  registry.manage<TrayChecks>(record);
  if (handlers.find("send_message") == nullptr) handlers.add("send_message", standin_send_message);
  handlers.add_test("zun_test_noop", test_noop);
  handlers.add_test("zun_test_block", test_block);
  handlers.add_test("zun_test_echo", test_echo);
  handlers.add_test("zun_test_memory", test_memory);
  handlers.add_test("zun_test_publish", test_publish);
  handlers.add_test("zun_test_flood", test_flood);
  handlers.add_test("zun_test_native", test_native);
  handlers.add_test("zun_test_silent", test_silent);
  handlers.add_test("zun_test_throw", test_throw);
  handlers.add_test("zun_test_sign_in", test_sign_in);
  handlers.add_test("zun_test_forget_main", test_forget_main);
  handlers.add_test("zun_test_other_view", test_other_view);
}

}  // namespace zun::desktop
