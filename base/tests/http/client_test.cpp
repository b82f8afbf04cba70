/*
 * Runs the HTTP client against an in-process chat server fixture, driven by an async runtime with
 * two worker threads. Each test gets a client from make(), sends requests through send_one (either
 * blocked on or spawned as a task), and checks the response, the client's stats counters and the
 * server's request log. Injected delays keep a transfer open so that cancellation by abort or by
 * timeout can be seen while it is active. Polling loops then wait for the active count to reach
 * zero, because removing a transfer can lag behind the end of its task.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "base/async/async.h"
#include "base/http/client.h"
#include "chat_server/chat_server.h"

namespace zun::http {
namespace {

using namespace std::chrono_literals;
using fixtures::ChatServer;
using fixtures::Fault;

class HttpClientTest : public ::testing::Test {
 protected:
  // The started server is moved out of start()'s result without a check; the runtime is started in
  // the body, once both members exist.
  HttpClientTest() : server_(std::move(*ChatServer::start())) { rt_.start(); }

  // The default options set only the user agent that AnyStatusIsAnAnswer looks for in the server
  // log; create's result is dereferenced directly, so any options passed here must be accepted.
  Client make(ClientOptions options = {.user_agent = "zun-test/1"}) { return *Client::create(std::move(options)); }
  // Joins base URL and path as they are, so the path must begin with '/' and carry any query
  // string.
  std::string url(std::string_view path) const { return server_.base_url() + std::string(path); }

  async::Runtime rt_{async::RuntimeOptions{.worker_threads = 2, .name = "http"}};
  ChatServer server_;
};

// Client and request are taken by value, so the coroutine frame holds its own copies even when
// spawned onto another thread; the outer expected from block_on or join holds task failures, the
// inner one the client's Error.
boost::asio::awaitable<std::expected<Response, Error>> send_one(Client client, Request request) {
  co_return co_await client.send(std::move(request));
}

// A 401 still counts as an answer: the inner expected holds a Response, and header lookup matches
// the name whatever its case.
TEST_F(HttpClientTest, AnyStatusIsAnAnswer) {
  Client client = make();
  Request req{.url = url("/v1/users/@me")};
  auto got = rt_.block_on(send_one(client, req));
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got->has_value()) << (*got).error().message;
  EXPECT_EQ((*got)->status, 401);
  EXPECT_EQ((*got)->header("content-type"), "application/json");
  EXPECT_EQ((*got)->header("Content-Type"), "application/json");
  EXPECT_NE((*got)->body.find("40100"), std::string::npos);
  EXPECT_EQ(server_.request_log().back().headers["user-agent"], "zun-test/1");
}

TEST_F(HttpClientTest, AbortingTheTaskRemovesTheTransfer) {
  Client client = make();
  // A 5 s delay keeps the transfer open long enough to be aborted mid-flight.
  server_.inject_fault("GET /v1/users/@me", Fault::delayed(5s));
  Request req{.url = url("/v1/users/@me")};
  auto task = rt_.spawn(send_one(client, req));
  // Polls up to 200 times at 5 ms (about 1 s) until the transfer is active, so the abort hits a
  // running transfer rather than one not yet started.
  for (int i = 0; i < 200 && client.stats().active == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(client.stats().active, 1u);
  task.abort();
  // The 2 s bound shows the abort ends the task well before the 5 s delay; the join yields an
  // aborted error, not a response.
  auto joined = task.blocking_join_for(2s);
  ASSERT_FALSE(joined.has_value());
  EXPECT_TRUE(joined.error().is_aborted()) << joined.error().to_string();
  for (int i = 0; i < 200 && client.stats().active != 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(client.stats().active, 0u);

  // The client goes on serving.
  auto next = rt_.block_on(send_one(client, req));
  ASSERT_TRUE(next.has_value() && next->has_value());
  EXPECT_EQ((*next)->status, 401);
}

TEST_F(HttpClientTest, WithTimeoutCancelsTheRequest) {
  Client client = make();
  server_.inject_fault("GET /v1/users/@me", Fault::delayed(5s));
  auto bounded = [](Client c, std::string u) -> boost::asio::awaitable<bool> {
    Request req{.url = std::move(u)};
    auto op = c.send(std::move(req));
    // The bound is 100 ms against a 5 s server delay; r then has no value, so the lambda returns
    // true.
    auto r = co_await async::with_timeout(async::steady_clock(), 100ms, std::move(op));
    co_return !r.has_value();
  };
  auto elapsed = rt_.block_on(bounded(client, url("/v1/users/@me")));
  ASSERT_TRUE(elapsed.has_value());
  EXPECT_TRUE(*elapsed);
  for (int i = 0; i < 200 && client.stats().active != 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(client.stats().active, 0u);
}

// Each request finishes before the next starts, so 20 requests over 1 opened connection shows the
// connection was handed back and reused.
TEST_F(HttpClientTest, SequentialRequestsReuseOneConnection) {
  Client client = make();
  for (int i = 0; i < 20; ++i) {
    Request req{.url = url("/v1/auth/availability?username=a&email=b")};
    auto got = rt_.block_on(send_one(client, req));
    ASSERT_TRUE(got.has_value() && got->has_value());
  }
  EXPECT_EQ(client.stats().requests, 20u);
  EXPECT_EQ(client.stats().connections_opened, 1u);
}

TEST_F(HttpClientTest, ManyConcurrentRequestsAllComplete) {
  Client client = make();
  std::vector<async::TaskHandle<std::expected<Response, Error>>> tasks;
  // 64 tasks are in flight at once on two workers; the log size of 64 afterwards shows the server
  // received exactly one request per task.
  for (int i = 0; i < 64; ++i) {
    Request req{.url = url("/v1/auth/availability?username=u" + std::to_string(i) + "&email=e")};
    tasks.push_back(rt_.spawn(send_one(client, req)));
  }
  for (auto& t : tasks) {
    auto r = t.blocking_join();
    ASSERT_TRUE(r.has_value() && r->has_value());
    EXPECT_EQ((*r)->status, 200);
  }
  EXPECT_EQ(server_.request_log().size(), 64u);
}

TEST_F(HttpClientTest, UnsafeHeadersAreRefusedBeforeSending) {
  Client client = make();
  // Each header has CR or LF in its value, a space or colon in its name, or an empty name.
  const Header bad[] = {{"X-A", "v\r\nX-B: 1"}, {"X-A", "v\n"}, {"X A", "v"}, {"X-A:", "v"}, {"", "v"}};
  for (const auto& h : bad) {
    Request req{.url = url("/v1/users/@me"), .headers = {h}};
    auto got = rt_.block_on(send_one(client, req));
    ASSERT_TRUE(got.has_value());
    ASSERT_FALSE(got->has_value()) << h.name;
    // Every case fails with this exact Network error, and the empty log afterwards shows none of
    // them reached the server.
    EXPECT_EQ((*got).error(), (Error{Error::Kind::Network, "invalid header value"}));
  }
  EXPECT_TRUE(server_.request_log().empty());
  // The same rule holds at construction: a user agent containing CR LF makes create fail.
  EXPECT_FALSE(Client::create({.user_agent = "a\r\nb"}).has_value());
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpoken) {
  Client client = make();
  Request req{.url = "file:///etc/passwd"};
  auto got = rt_.block_on(send_one(client, req));
  ASSERT_TRUE(got.has_value());
  ASSERT_FALSE(got->has_value());
  EXPECT_EQ((*got).error().kind, Error::Kind::Network);
}

}  // namespace
}  // namespace zun::http

namespace zun::http {
namespace {

TEST_F(HttpClientTest, NoCallbackRunsOnceTheCancelledTaskHasEnded) {
  Client client = make();
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto late_calls = std::make_shared<std::atomic<int>>(0);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  Request req{.method = Method::Post, .url = url("/v1/channels/1/attachments")};
  // 64 × 1024 × 1024 bytes is 64 MiB, so the reader runs many times and the task is still
  // uploading when it is aborted.
  req.upload = UploadBody{.size = 64ull * 1024 * 1024};
  // Each call counts itself, sleeps 2 ms and fills the whole buffer; any call made after ended is
  // set counts as late.
  req.upload->read = [calls, late_calls, ended](char* out, std::size_t cap) -> std::expected<std::size_t, std::string> {
    ++*calls;
    std::this_thread::sleep_for(2ms);
    if (ended->load()) ++*late_calls;  // still running after the task had ended
    std::memset(out, 'x', cap);
    return cap;
  };
  auto task = rt_.spawn(send_one(client, req));
  // Waits up to 500 × 2 ms for at least five reader calls, so the abort lands during the upload.
  for (int i = 0; i < 500 && calls->load() < 5; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_GE(calls->load(), 5);
  task.abort();
  auto joined = task.blocking_join_for(2s);
  ASSERT_FALSE(joined.has_value());
  EXPECT_TRUE(joined.error().is_aborted());
  // ended is set only after the join has returned, so a late call is one that ran after the task
  // was reported ended; the 50 ms sleep gives a lingering callback time to show up.
  ended->store(true);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(late_calls->load(), 0);
  for (int i = 0; i < 200 && client.stats().active != 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(client.stats().active, 0u);
}

}  // namespace
}  // namespace zun::http
