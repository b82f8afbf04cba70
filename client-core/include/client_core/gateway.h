#pragma once
// The gateway task of a signed-in session: it connects the WebSocket gateway, identifies or
// resumes, heartbeats, hands every dispatched event to the Client, sends presence changes,
// reconnects by the gateway back-off and ends the session when the service refuses it.
//
//   ClientHooks hooks;
//   hooks.gateway = zun::client_core::make_gateway_starter();      // before Client::create
//
// The starter spawns one task per session on the Client's executor; the task ends on the
// session's Close command, when every command sender is gone, or when the session ends.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/async/channel.h"
#include "base/async/clock.h"
#include "client_core/backoff.h"
#include "client_core/client.h"
#include "client_core/gateway_helpers.h"

namespace zun::client_core {

struct GatewayOptions {
  // One more CA the gateway trusts beside the system store; none: the settings' extra_ca_pem.
  std::optional<std::string> extra_ca_pem;
  // Time for deadlines, heartbeats and waits; null: the steady clock.
  async::Clock* clock = nullptr;
  // Random bits for the back-off, the first heartbeat and the resume pause; empty: the kernel's.
  RandomSource random;
  // Test probe: each delay before a reconnection, as chosen.
  std::function<void(std::chrono::nanoseconds)> on_reconnect_delay;
};

GatewayStarter make_gateway_starter(GatewayOptions options = {});

// The body of the task that make_gateway_starter spawns.
boost::asio::awaitable<void> run_gateway(GatewayRun run, async::Receiver<GatewayCommand> commands,
                                         GatewayOptions options);

}  // namespace zun::client_core
