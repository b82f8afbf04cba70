#pragma once
// One gateway connection over the session's GatewayState, and what it tells the supervisor.

#include <chrono>
#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "base/async/channel.h"
#include "base/async/clock.h"
#include "client_core/gateway.h"
#include "model/client_error.h"
#include "model/presence.h"

namespace zun::client_core::gateway {

// The gateway's state for one session; it outlives each connection so that the next one
// can resume, and keeps the idle flag, the status still to send and the back-off.
struct GatewayState {
  GatewayRun run;
  async::Receiver<GatewayCommand> commands;
  GatewayOptions options;
  async::Clock* clock = nullptr;
  std::uint64_t last_seq = 0;
  bool presence_live = false;
  std::optional<model::StatusSetting> pending_status;
  // Whether the Ready that opened run.session_id has reached the store: a gateway session
  // whose Ready was never applied is not resumed (the store would miss its state).
  bool ready_applied = false;

  std::uint64_t random_bits() const { return options.random ? options.random() : secure_random_u64(); }
};

struct ConnectionOutcome {
  enum class Kind { Stop, Ended, Retry, RetryNow };
  Kind kind = Kind::Retry;
  std::optional<model::ClientError> error;  // Ended
  std::chrono::nanoseconds min_delay{0};    // Retry
  bool forget_session = false;              // Retry

  static ConnectionOutcome stop() { return {Kind::Stop, std::nullopt, {}, false}; }
  static ConnectionOutcome retry() { return {Kind::Retry, std::nullopt, {}, false}; }
  static ConnectionOutcome retry_now() { return {Kind::RetryNow, std::nullopt, {}, false}; }
  static ConnectionOutcome ended(model::ClientError error) { return {Kind::Ended, std::move(error), {}, false}; }
  static ConnectionOutcome of(const GatewayEnd& end);
};

// Applies a Presence command's values to the state (nothing is sent).
void absorb_presence(GatewayState& state, const GatewayCommand& command);

boost::asio::awaitable<ConnectionOutcome> run_connection(GatewayState& state);

}  // namespace zun::client_core::gateway
