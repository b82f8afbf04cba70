/*
 * Sets up the REST tests: RestTest starts a fake chat service, signs up one user and starts a
 * two-thread runtime. Its helpers build Rest objects over new HTTP clients, with or without a
 * bearer token, and block on their awaitables. A failure in setup or in running a task throws, so
 * the test fails instead of going on with a bad object.
 */
#pragma once
// The REST tests' common ground: a runtime, a fake chat service with one signed-up user,
// and a Rest over a fresh HTTP client.

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/async/async.h"
#include "chat_server/chat_server.h"
#include "client_core/rest.h"
#include "model/client_identification.h"

namespace zun::client_core::testing {

using namespace std::chrono_literals;
using fixtures::ChatServer;
using fixtures::Fault;

inline ChatServer start_server(fixtures::Config config = {}) {
  auto server = ChatServer::start(std::move(config));
  if (!server) throw std::runtime_error(server.error().message);
  return std::move(*server);
}

inline model::ClientSettings test_settings() {
  model::ClientSettings s;
  s.user_agent = model::user_agent_for(model::kClientCoreName, model::kClientCoreVersion);
  return s;
}

class RestTest : public ::testing::Test {
 protected:
  RestTest() : server_(start_server()) {
    user_ = server_.add_user({.username = "ann"});
    rt_.start();
  }

  // The result of an awaitable, run on the runtime.
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    // Only a failure of the task itself throws; a RestResult error comes back inside T for the
    // test to check.
    auto r = rt_.block_on(std::move(task));
    if (!r) throw std::runtime_error("task failed: " + r.error().to_string());
    return std::move(*r);
  }

  http::Client client(const model::ClientSettings& settings = test_settings()) {
    auto c = make_http_client(settings);
    if (!c) throw std::runtime_error(c.error().to_string());
    return std::move(*c);
  }

  Rest rest(std::optional<std::string> token, const model::ClientSettings& settings = test_settings()) {
    std::optional<Secret<std::string>> secret;
    // The token is wrapped in a Secret only when one is given; std::nullopt yields a Rest that
    // sends no authorization.
    if (token) secret.emplace(*token);
    return Rest(server_.base_url(), std::move(secret), client(settings));
  }
  Rest signed_in() { return rest(user_.token); }

  // Declared before server_, so the runtime is built before the service and destroyed after it.
  async::Runtime rt_{async::RuntimeOptions{.worker_threads = 2, .name = "rest"}};
  ChatServer server_;
  fixtures::SeededUser user_;
};

}  // namespace zun::client_core::testing
