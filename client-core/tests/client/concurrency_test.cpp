// Sessions begun and ended from several threads at once, beside snapshots and events: no
// deadlock, and never more than one live session. Built with ZUN_SANITIZE=thread this is
// also the race check of the façade's shared state.

#include "client_support.h"

namespace zun::client_core::testing {
namespace {

TEST_F(ClientTest, SignInSignOutSnapshotsAndEventsFromFourThreads) {
  Rest anonymous(server_.base_url(), std::nullopt, *make_http_client(settings()));
  std::optional<model::LoginRequest> body(model::LoginRequest{"ann", Secret<std::string>("password")});
  auto auth = run(anonymous.request_json<model::AuthResponse, model::LoginRequest>(http::Method::Post, "/v1/auth/login",
                                                                                   std::move(body)));
  ASSERT_TRUE(auth);
  auto& c = client();
  auto inner = c.inner();
  const auto until = std::chrono::steady_clock::now() + 10s;
  std::atomic<int> too_many{0};
  std::atomic<std::uint64_t> rounds{0};

  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (std::chrono::steady_clock::now() < until) {
      run(inner->begin_session(server_.base_url(), auth->token, auth->user));
      if (gateway_.running.load() > 2) ++too_many;  // one live, one possibly still winding down
      ++rounds;
    }
  });
  threads.emplace_back([&] {
    while (std::chrono::steady_clock::now() < until) {
      run(inner->end_session(std::nullopt, false, false));
      std::this_thread::sleep_for(2ms);
    }
  });
  threads.emplace_back([&] {
    while (std::chrono::steady_clock::now() < until) {
      auto snap = inner->snapshot();
      if (auto g = inner->current_generation()) {
        (void)inner->send_message(channel_a_, "hi", {});
        inner->set_connection_state(*g, model::ConnectionState::Connected, 10);
      }
      (void)snap;
    }
  });
  threads.emplace_back([&] {
    while (std::chrono::steady_clock::now() < until) {
      inner->emit(ClientEvent{model::ConnectionStatus{}});
      inner->set_idle(rounds.load() % 2 == 0);
      auto rx = inner->subscribe();  // dropped at once: removed by a later emit
    }
  });
  // Keep reading so the subscriber's queue stays small.
  std::thread reader([&] {
    while (std::chrono::steady_clock::now() < until + 1s) (void)next_event(50ms);
  });
  for (auto& t : threads) t.join();
  reader.join();

  run(inner->begin_session(server_.base_url(), auth->token, auth->user));
  EXPECT_GT(rounds.load(), 0u);
  EXPECT_EQ(too_many.load(), 0);
  EXPECT_EQ(inner->current_generation(), inner->session_counter());
  EXPECT_TRUE(eventually([&] { return gateway_.running.load() == 1; }));
  EXPECT_EQ(inner->outbox_copy().generation(), inner->session_counter());
}

}  // namespace
}  // namespace zun::client_core::testing
