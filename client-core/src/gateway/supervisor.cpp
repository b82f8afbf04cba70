// The gateway task of a session: connections one after another, the back-off between
// them, and the end of the session when the service refuses it.

#include <utility>

#include <boost/asio/this_coro.hpp>
#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/async/first_of.h"
#include "base/async/task.h"
#include "base/log.h"
#include "client_core/gateway.h"
#include "gateway/connection.h"

namespace zun::client_core {

namespace asio = boost::asio;
using gateway::ConnectionOutcome;
using gateway::GatewayState;

namespace {

auto logger() { return log::logger("client_core::gateway"); }

std::string describe_delay(std::chrono::nanoseconds delay) {
  using namespace std::chrono;
  if (delay >= 1s) return fmt::format("{:.3f}s", duration<double>(delay).count());
  if (delay >= 1ms) return fmt::format("{:.3f}ms", duration<double, std::milli>(delay).count());
  if (delay >= 1us) return fmt::format("{:.3f}µs", duration<double, std::micro>(delay).count());
  return fmt::format("{}ns", delay.count());
}

bool is_unauthorized(const model::ClientError& error) {
  const auto* api = error.api_error();
  return api && std::holds_alternative<model::ApiError::Unauthorized>(api->kind());
}

// Runs beside the ending gateway task, so that ending the session may wait for that task.
asio::awaitable<void> end_refused_session(std::shared_ptr<ClientInner> client, std::uint64_t generation,
                                          model::ClientError error) {
  if (client->current_generation() != generation) co_return;
  // Signed out without telling the server; queued messages fail, the store empties and the
  // connection goes offline. Only an unauthorized session forgets the stored session.
  co_await client->end_session(generation, is_unauthorized(error), false);
  client->emit(ClientEvent{client->snapshot()});
  client->emit(ClientEvent{std::move(error)});
}

}  // namespace

asio::awaitable<void> run_gateway(GatewayRun run, async::Receiver<GatewayCommand> commands, GatewayOptions options) {
  GatewayState st{.run = std::move(run), .commands = std::move(commands), .options = std::move(options)};
  st.clock = st.options.clock ? st.options.clock : &async::steady_clock();
  auto client = st.run.client;
  const std::uint64_t generation = st.run.generation;
  bool first_attempt = true;
  for (;;) {
    if (client->current_generation() != generation) co_return;
    client->set_connection_state(
        generation, first_attempt ? model::ConnectionState::Connecting : model::ConnectionState::Reconnecting,
        std::nullopt);
    first_attempt = false;
    ConnectionOutcome outcome = co_await gateway::run_connection(st);
    std::chrono::nanoseconds delay{0};
    switch (outcome.kind) {
      case ConnectionOutcome::Kind::Stop:
        co_return;
      case ConnectionOutcome::Kind::Ended: {
        model::ClientError error = std::move(*outcome.error);
        logger()->warn("gateway: session ended ({})", error.to_string());
        auto executor = co_await asio::this_coro::executor;
        async::spawn(executor, end_refused_session(client, generation, std::move(error)));
        co_return;
      }
      case ConnectionOutcome::Kind::Retry: {
        if (outcome.forget_session) {
          st.run.session_id.reset();
          st.last_seq = 0;
        }
        const auto next =
            st.options.random ? st.run.backoff.next_delay(st.options.random) : st.run.backoff.next_delay();
        delay = std::max<std::chrono::nanoseconds>(next, outcome.min_delay);
        break;
      }
      case ConnectionOutcome::Kind::RetryNow:
        break;
    }
    if (client->current_generation() == generation) {
      client->set_connection_state(generation, model::ConnectionState::Reconnecting, std::nullopt);
    }
    logger()->debug("gateway: reconnecting in {}", describe_delay(delay));
    if (st.options.on_reconnect_delay) st.options.on_reconnect_delay(delay);
    const auto until = st.clock->now() + delay;
    // Presence changes made meanwhile are kept for the next connection; a stop ends the task.
    for (;;) {
      auto [command, slept] = co_await async::first_of(st.commands.recv(), st.clock->sleep_until(until));
      if (command) {
        if (!*command || (*command)->kind == GatewayCommand::Kind::Close) co_return;
        gateway::absorb_presence(st, **command);
      }
      if (slept) break;
    }
  }
}

GatewayStarter make_gateway_starter(GatewayOptions options) {
  return [options = std::move(options)](GatewayRun run, async::Receiver<GatewayCommand> commands) {
    auto executor = run.client->executor();
    return async::spawn(executor, run_gateway(std::move(run), std::move(commands), options));
  };
}

}  // namespace zun::client_core
