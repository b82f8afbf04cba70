/*
 * Runs one gateway connection: it opens the socket, waits for Hello, identifies or resumes, then
 * loops over commands, a timer, socket messages and refetch results until a ConnectionOutcome ends
 * it. A Ready is held in a PendingReady, which buffers later dispatches until every listed guild's
 * snapshot arrives or, past a deadline, is refetched over REST. finish_ready then applies it all
 * to the client and replays the held events. Session id, last sequence, idle flag, pending status
 * and presence liveness live in the caller's GatewayState and carry across connections.
 * run_connection drops a session whose Ready never reached the store.
 */
#include "gateway/connection.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "base/async/first_of.h"
#include "base/async/task.h"
#include "base/log.h"
#include "gateway/gateway_socket.h"
#include "model/client_identification.h"
#include "model/gateway_frame.h"

namespace zun::client_core::gateway {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = async::Clock;

namespace {

auto logger() { return log::logger("client_core::gateway"); }

// Deadlines are built from configured durations that may be huge. With a positive t, a d that
// would pass the clock's maximum yields the maximum instead of overflowing.
Clock::time_point saturating_add(Clock::time_point t, Clock::duration d) {
  if (t.time_since_epoch().count() > 0 &&
      d.count() > Clock::time_point::max().time_since_epoch().count() - t.time_since_epoch().count()) {
    return Clock::time_point::max();
  }
  return t + d;
}

// Formats a close for the logs: its code, plus the reason quoted when there is one.
std::string describe_close(const std::optional<CloseFrame>& frame) {
  if (!frame) return "no close frame";
  if (frame->reason.empty()) return fmt::format("code {}", frame->code);
  return fmt::format("code {}, reason {:?}", frame->code, frame->reason);
}

// Snapshots fetched over REST for a Ready whose guilds did not all arrive in time.
struct Refetched {
  // Names the PendingReady that asked for the refetch, so results for a replaced Ready are dropped
  // in on_refetched.
  std::uint64_t ready_id = 0;
  std::vector<std::pair<model::Snowflake, model::GuildSnapshot>> snapshots;
};

// Fetches the missing guilds one after another; failed requests and undecodable bodies are logged
// and skipped. With no REST handle for that generation, an empty result is sent, so the waiting
// Ready still finishes.
asio::awaitable<void> refetch_guilds(std::shared_ptr<ClientInner> client, std::uint64_t generation,
                                     std::uint64_t ready_id, std::vector<model::Snowflake> ids,
                                     async::Sender<Refetched> out) {
  Refetched result;
  result.ready_id = ready_id;
  if (auto rest = client->rest_for_session(generation)) {
    for (auto id : ids) {
      std::string path = fmt::format("/v1/guilds/{}", id.get());
      auto body = co_await rest->request(http::Method::Get, std::move(path));
      if (!body) {
        logger()->warn("gateway: guild {} unavailable: {}", id.get(), body.error().to_string());
        continue;
      }
      auto snapshot = Rest::decode<model::GuildSnapshot>(*body);
      if (!snapshot) {
        logger()->warn("gateway: guild {} unavailable: {}", id.get(), snapshot.error().to_string());
        continue;
      }
      result.snapshots.emplace_back(id, std::move(*snapshot));
    }
  }
  (void)out.send(std::move(result));
}

// Runs the open in its own coroutine so connect can race it against commands and the timeout.
asio::awaitable<void> open_socket(std::shared_ptr<GatewaySocket> socket, SocketTarget target,
                                  std::optional<std::string> user_agent,
                                  async::Sender<std::expected<void, std::string>> out) {
  auto opened = co_await socket->open(std::move(target), std::move(user_agent));
  (void)out.send(std::move(opened));
}

// Forwards every socket message, including the closing one, then stops after a Close, End or Error
// or when the receiver is gone.
asio::awaitable<void> read_messages(std::shared_ptr<GatewaySocket> socket, async::Sender<SocketMessage> out) {
  for (;;) {
    SocketMessage message = co_await socket->read();
    const bool last = message.kind == SocketMessage::Kind::Close || message.kind == SocketMessage::Kind::End ||
                      message.kind == SocketMessage::Kind::Error;
    if (!out.send(std::move(message))) break;
    if (last) break;
  }
}

// A Ready waiting for its guild snapshots, with what the store will receive besides them.
struct PendingReady {
  // Matches ready_counter_ at the time of the Ready; compared with Refetched::ready_id.
  std::uint64_t id = 0;
  ReadyAssembly assembly;
  model::StatusSetting status = model::StatusSetting::Online;
  std::vector<model::DmChannel> dms;
  std::vector<model::Relationship> relationships;
  std::optional<async::TaskHandle<void>> refetch;  // running after the deadline

  // Destroying a PendingReady aborts its refetch, so resetting or replacing pending_ stops the
  // REST requests.
  ~PendingReady() {
    if (refetch) refetch->abort();
  }
  PendingReady() = default;
  PendingReady(PendingReady&&) = default;
  PendingReady& operator=(PendingReady&&) = default;
};

class Connection {
 public:
  // client_ refers to the client in state.run, which must outlive the connection.
  explicit Connection(GatewayState& state) : st_(state), client_(*state.run.client) {}

  // The socket is shut down on every exit from run, whatever the outcome.
  ~Connection() {
    if (socket_) socket_->shutdown();
  }

  asio::awaitable<ConnectionOutcome> run();

 private:
  asio::awaitable<ConnectionOutcome> run_body();
  asio::awaitable<ConnectionOutcome> after_send_failure();
  Clock& clock() { return *st_.clock; }
  std::uint64_t generation() const { return st_.run.generation; }

  asio::awaitable<bool> send(model::GatewayMessage frame);
  asio::awaitable<bool> send_identify();
  asio::awaitable<bool> send_heartbeat();
  asio::awaitable<std::optional<ConnectionOutcome>> connect();
  asio::awaitable<std::optional<ConnectionOutcome>> first_frame(model::GatewayMessage& out);
  asio::awaitable<std::optional<ConnectionOutcome>> on_command(std::optional<GatewayCommand> command);
  asio::awaitable<std::optional<ConnectionOutcome>> on_message(SocketMessage message);
  asio::awaitable<std::optional<ConnectionOutcome>> on_frame(model::GatewayMessage frame);
  asio::awaitable<std::optional<ConnectionOutcome>> on_dispatch(model::Dispatch dispatch);
  asio::awaitable<std::optional<ConnectionOutcome>> on_invalid_session(bool resumable);
  asio::awaitable<void> on_ready(model::Ready ready);
  asio::awaitable<void> on_timer();
  asio::awaitable<void> on_refetched(Refetched refetched);
  asio::awaitable<void> finish_ready();
  void set_ping(std::uint32_t ms);

  GatewayState& st_;
  ClientInner& client_;
  std::shared_ptr<GatewaySocket> socket_;
  std::optional<async::Receiver<SocketMessage>> messages_;
  std::optional<HeartbeatSchedule> heartbeat_;
  // Time of the last heartbeat not yet acknowledged. If it is still set when the next heartbeat is
  // due, the connection is taken as dead.
  std::optional<Clock::time_point> sent_at_;
  std::optional<PendingReady> pending_;
  std::uint64_t ready_counter_ = 0;
  async::Sender<Refetched> refetch_tx_;
  std::optional<async::Receiver<Refetched>> refetch_rx_;
  // Set only by a transport failure in send; run then looks for the server's close frame.
  bool send_failed_ = false;
  // A socket message that arrived in the same wake as an ending outcome, kept for
  // after_send_failure.
  std::optional<SocketMessage> leftover_;
};

// An encoding failure returns false without marking send_failed_, so run does not wait for a close
// frame in that case.
asio::awaitable<bool> Connection::send(model::GatewayMessage frame) {
  auto text = model::write_gateway_message(frame);
  if (!text) {
    logger()->error("gateway: encoding a frame failed: {}", text.error().to_string());
    co_return false;
  }
  auto sent = co_await socket_->send_text(std::move(*text));
  if (!sent) {
    logger()->debug("gateway: send failed: {}", sent.error());
    send_failed_ = true;
    co_return false;
  }
  co_return true;
}

asio::awaitable<bool> Connection::send_identify() {
  model::Identify identify;
  identify.token = model::Token(st_.run.token.expose());
  identify.idle = st_.run.idle;
  identify.client = model::ClientInfo{model::Platform::Linux, st_.run.client_version};
  model::GatewayMessage frame(std::move(identify));
  co_return co_await send(std::move(frame));
}

asio::awaitable<bool> Connection::send_heartbeat() {
  // The last sequence goes out only while a session exists; otherwise the heartbeat carries 0.
  model::GatewayMessage frame(model::Heartbeat{st_.run.session_id ? st_.last_seq : 0});
  if (!co_await send(std::move(frame))) co_return false;
  const auto now = clock().now();
  // Both the ack timer and the next heartbeat count from this send, so a server-requested
  // heartbeat also pushes the scheduled one back.
  sent_at_ = now;
  heartbeat_->next = now + heartbeat_->interval;
  co_return true;
}

void Connection::set_ping(std::uint32_t ms) {
  // Ping is reported only while Connected, so it cannot overwrite another connection state.
  if (client_.connection().state == model::ConnectionState::Connected) {
    client_.set_connection_state(generation(), model::ConnectionState::Connected, ms);
  }
}

asio::awaitable<std::optional<ConnectionOutcome>> Connection::connect() {
  auto target = socket_target(st_.run.url);
  if (!target) co_return ConnectionOutcome::ended(model::ClientError::invalid_server_url(target.error()));
  const std::string& agent = client_.user_agent();
  std::optional<std::string> user_agent;
  // An agent that is not a valid header value is left out rather than sent.
  if (model::is_valid_header_value(agent)) user_agent = agent;

  auto executor = co_await asio::this_coro::executor;
  // A CA given in the gateway options takes the place of the client's setting.
  auto ca = st_.options.extra_ca_pem ? st_.options.extra_ca_pem : client_.settings().extra_ca_pem;
  socket_ = std::make_shared<GatewaySocket>(executor, std::move(ca));
  auto [open_tx, open_rx] = async::unbounded_channel<std::expected<void, std::string>>();
  asio::co_spawn(executor, open_socket(socket_, std::move(*target), std::move(user_agent), std::move(open_tx)),
                 asio::detached);
  // One deadline covers the whole open, however many commands arrive meanwhile.
  const auto deadline = saturating_add(clock().now(), client_.settings().connect_timeout);
  for (;;) {
    auto [command, opened, slept] =
        co_await async::first_of(st_.commands.recv(), open_rx.recv(), clock().sleep_until(deadline));
    if (command) {
      // A closed command channel, or a Close command, stops the gateway; any other command only
      // updates the presence kept in state.
      if (!*command || (*command)->kind == GatewayCommand::Kind::Close) co_return ConnectionOutcome::stop();
      absorb_presence(st_, **command);
    }
    if (opened) {
      // Only an open that completed and succeeded continues; an error or a channel that closed
      // without an answer retries.
      if (*opened && **opened) co_return std::nullopt;
      logger()->debug("gateway: connect failed: {}", *opened ? (*opened)->error() : std::string("no answer"));
      co_return ConnectionOutcome::retry();
    }
    if (slept) {
      logger()->debug("gateway: connect timed out");
      co_return ConnectionOutcome::retry();
    }
  }
}

asio::awaitable<std::optional<ConnectionOutcome>> Connection::first_frame(model::GatewayMessage& out) {
  // Waits up to the connect timeout for the first decodable text frame, skipping undecodable text
  // and Other messages.
  const auto deadline = saturating_add(clock().now(), client_.settings().connect_timeout);
  for (;;) {
    auto next = co_await async::with_deadline(clock(), deadline, messages_->recv());
    // A timeout or a closed reader channel both retry.
    if (!next || !*next) co_return ConnectionOutcome::retry();
    SocketMessage& message = **next;
    switch (message.kind) {
      case SocketMessage::Kind::Text: {
        auto frame = model::read_gateway_message(message.text);
        if (!frame) continue;
        out = std::move(*frame);
        co_return std::nullopt;
      }
      case SocketMessage::Kind::Close:
        co_return ConnectionOutcome::of(close_outcome(message.close));
      case SocketMessage::Kind::Other:
        continue;
      case SocketMessage::Kind::End:
      case SocketMessage::Kind::Error:
        co_return ConnectionOutcome::retry();
    }
  }
}

asio::awaitable<ConnectionOutcome> Connection::run() {
  ConnectionOutcome outcome = co_await run_body();
  // The close frame is looked for only for retries caused by a failed send, and only once the
  // reader exists.
  if (send_failed_ && outcome.kind == ConnectionOutcome::Kind::Retry && messages_) {
    outcome = co_await after_send_failure();
  }
  co_return outcome;
}

// A send fails when the server closes the connection under it: its close frame, when the
// reader still brings one, says what to do (a refused session must not be retried).
asio::awaitable<ConnectionOutcome> Connection::after_send_failure() {
  // Uses the real steady clock, not the injected one, and waits at most 500 ms. A message left
  // over from the loop is checked before the channel.
  const auto deadline = async::steady_clock().now() + 500ms;
  for (;;) {
    std::optional<SocketMessage> taken = std::exchange(leftover_, std::nullopt);
    if (!taken) {
      auto next = co_await async::with_deadline(async::steady_clock(), deadline, messages_->recv());
      if (!next || !*next) co_return ConnectionOutcome::retry();
      taken = std::move(**next);
    }
    const SocketMessage& message = *taken;
    if (message.kind == SocketMessage::Kind::Close) {
      logger()->info("gateway: closed by server: {}", describe_close(message.close));
      co_return ConnectionOutcome::of(close_outcome(message.close));
    }
    // Text and Other messages are skipped while looking for the close.
    if (message.kind == SocketMessage::Kind::End || message.kind == SocketMessage::Kind::Error) {
      co_return ConnectionOutcome::retry();
    }
  }
}

asio::awaitable<ConnectionOutcome> Connection::run_body() {
  if (auto ended = co_await connect()) co_return *ended;
  auto executor = co_await asio::this_coro::executor;
  // The reader and the refetch channel are created per connection, so results never cross into a
  // later one.
  auto [messages_tx, messages_rx] = async::unbounded_channel<SocketMessage>();
  messages_.emplace(std::move(messages_rx));
  asio::co_spawn(executor, read_messages(socket_, std::move(messages_tx)), asio::detached);
  auto [refetch_tx, refetch_rx] = async::unbounded_channel<Refetched>();
  refetch_tx_ = std::move(refetch_tx);
  refetch_rx_.emplace(std::move(refetch_rx));

  model::GatewayMessage first;
  if (auto ended = co_await first_frame(first)) co_return *ended;
  const auto* hello = std::get_if<model::Hello>(&first);
  if (!hello) {
    logger()->warn("gateway: expected hello, got {}", model::gateway_message_diagnostic(first));
    co_return ConnectionOutcome::retry();
  }
  // Clamped so the interval converts to nanoseconds without overflow, and to at least 1 ms.
  // Example: 0 gives 1 ms, and 41 250 gives 41 250 ms.
  const auto period = std::chrono::milliseconds(std::max<std::uint64_t>(
      std::min<std::uint64_t>(hello->heartbeat_interval_ms, std::numeric_limits<std::int64_t>::max() / 1'000'000), 1));

  // A session id kept from an earlier connection means resume; otherwise identify.
  const bool resuming = st_.run.session_id.has_value();
  if (resuming) {
    model::Resume resume;
    resume.token = model::Token(st_.run.token.expose());
    resume.session_id = *st_.run.session_id;
    resume.last_seq = st_.last_seq;
    model::GatewayMessage frame(std::move(resume));
    if (!co_await send(std::move(frame))) co_return ConnectionOutcome::retry();
  } else if (!co_await send_identify()) {
    co_return ConnectionOutcome::retry();
  }
  // Presence goes out right after the handshake only once presence is live. A resume resends the
  // idle flag, and the pending status is cleared only after a successful send.
  if (st_.presence_live && (resuming || st_.pending_status)) {
    model::UpdatePresence presence{resuming ? std::optional<bool>(st_.run.idle) : std::nullopt, st_.pending_status};
    model::GatewayMessage frame(presence);
    if (!co_await send(std::move(frame))) co_return ConnectionOutcome::retry();
    st_.pending_status.reset();
  }
  // The first beat is placed by HeartbeatSchedule from the period, now and a random fraction.
  heartbeat_ = HeartbeatSchedule::create_with(period, clock().now(), unit_interval(st_.random_bits()));

  for (;;) {
    auto wake = heartbeat_->next;
    // The loop also wakes at the Ready deadline, unless a refetch is already running.
    if (pending_ && !pending_->refetch) wake = std::min(wake, pending_->assembly.deadline);
    auto [command, slept, message, refetched] = co_await async::first_of(st_.commands.recv(), clock().sleep_until(wake),
                                                                         messages_->recv(), refetch_rx_->recv());
    // Every source that completed is handled; the first one looked at is drawn at random.
    bool stop_seen = false;
    std::optional<ConnectionOutcome> outcome;
    // Example: start 2 visits the message, then the refetch result, then the command, then the
    // timer.
    const std::size_t start = static_cast<std::size_t>(st_.random_bits() % 4);
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t source = (start + k) % 4;
      if (outcome) {
        // The connection is over; a command that came with it still counts.
        if (source == 0 && command) {
          if (!*command || (*command)->kind == GatewayCommand::Kind::Close) stop_seen = true;
          else absorb_presence(st_, **command);
        }
        // A close that came with a failed send says why the send failed.
        if (source == 2 && message && *message) leftover_ = std::move(**message);
        continue;
      }
      if (source == 0 && command) {
        outcome = co_await on_command(std::move(*command));
      } else if (source == 1 && slept) {
        // on_timer runs on each wake, because the wake may be the Ready deadline rather than the
        // heartbeat.
        co_await on_timer();
        const auto now = clock().now();
        if (now >= heartbeat_->next) {
          // The previous heartbeat was never acknowledged by the time the next one is due, so the
          // connection is dropped.
          if (sent_at_) {
            logger()->info("gateway: heartbeat not acknowledged, reconnecting");
            outcome = ConnectionOutcome::retry();
          } else if (!co_await send_heartbeat()) {
            outcome = ConnectionOutcome::retry();
          }
        }
      } else if (source == 2 && message) {
        // A closed reader channel means the reader ended, which retries.
        if (!*message) {
          outcome = ConnectionOutcome::retry();
        } else {
          outcome = co_await on_message(std::move(**message));
        }
      } else if (source == 3 && refetched && *refetched) {
        co_await on_refetched(std::move(**refetched));
      }
    }
    // A stop outranks any other outcome from the same wake.
    if (stop_seen) co_return ConnectionOutcome::stop();
    if (outcome) co_return *outcome;
  }
}

asio::awaitable<std::optional<ConnectionOutcome>> Connection::on_command(std::optional<GatewayCommand> command) {
  // A closed channel or a Close command sends a normal closure (1000) and stops.
  if (!command || command->kind == GatewayCommand::Kind::Close) {
    co_await socket_->close(1000, "client closing");
    co_return ConnectionOutcome::stop();
  }
  absorb_presence(st_, *command);
  // Until presence is live, idle and status stay in state and go out later from on_dispatch.
  if (st_.presence_live) {
    model::UpdatePresence presence{command->idle, st_.pending_status};
    model::GatewayMessage frame(presence);
    if (!co_await send(std::move(frame))) co_return ConnectionOutcome::retry();
    st_.pending_status.reset();
  }
  co_return std::nullopt;
}

asio::awaitable<std::optional<ConnectionOutcome>> Connection::on_message(SocketMessage message) {
  switch (message.kind) {
    case SocketMessage::Kind::Text: {
      // Undecodable frames are logged and ignored; the connection goes on.
      auto frame = model::read_gateway_message(message.text);
      if (!frame) {
        logger()->warn("gateway: ignoring undecodable frame: {}", frame.error().to_string());
        co_return std::nullopt;
      }
      co_return co_await on_frame(std::move(*frame));
    }
    case SocketMessage::Kind::Close:
      logger()->info("gateway: closed by server: {}", describe_close(message.close));
      co_return ConnectionOutcome::of(close_outcome(message.close));
    case SocketMessage::Kind::Other:
      co_return std::nullopt;
    case SocketMessage::Kind::End:
      co_return ConnectionOutcome::retry();
    case SocketMessage::Kind::Error:
      logger()->info("gateway: connection lost: {}", message.text);
      co_return ConnectionOutcome::retry();
  }
  co_return std::nullopt;
}

asio::awaitable<std::optional<ConnectionOutcome>> Connection::on_frame(model::GatewayMessage frame) {
  // Ops that only a client sends are ignored when they come from the server.
  switch (model::gateway_op(frame)) {
    case model::GatewayOp::Hello:
    case model::GatewayOp::Identify:
    case model::GatewayOp::Resume:
    case model::GatewayOp::UpdatePresence:
      co_return std::nullopt;
    case model::GatewayOp::Ready:
      co_await on_ready(std::move(std::get<model::Ready>(frame)));
      co_return std::nullopt;
    case model::GatewayOp::Dispatch:
      co_return co_await on_dispatch(std::move(std::get<model::Dispatch>(frame)));
    case model::GatewayOp::Heartbeat:
      // A server's heartbeat request is answered at once.
      if (!co_await send_heartbeat()) co_return ConnectionOutcome::retry();
      co_return std::nullopt;
    case model::GatewayOp::HeartbeatAck: {
      if (!sent_at_) co_return std::nullopt;
      const auto rtt = std::chrono::duration_cast<std::chrono::milliseconds>(clock().now() - *sent_at_).count();
      sent_at_.reset();
      // The round trip is clamped into the uint32 range before it is reported.
      set_ping(static_cast<std::uint32_t>(std::clamp<std::int64_t>(rtt, 0, std::numeric_limits<std::uint32_t>::max())));
      co_return std::nullopt;
    }
    case model::GatewayOp::Resumed:
      logger()->info("gateway: resumed");
      // A resume counts as connected: backoff resets and the client is told the session was
      // resumed.
      st_.run.backoff.reset();
      client_.on_gateway_connected(generation(), true);
      co_return std::nullopt;
    case model::GatewayOp::Reconnect:
      logger()->info("gateway: server asked to reconnect");
      // The server asked for a reconnect, so the socket closes with 1001 and the next connection
      // starts without delay.
      co_await socket_->close(1001, "reconnecting");
      co_return ConnectionOutcome::retry_now();
    case model::GatewayOp::InvalidSession:
      co_return co_await on_invalid_session(std::get<model::InvalidSession>(frame).resumable);
  }
  co_return std::nullopt;
}

asio::awaitable<std::optional<ConnectionOutcome>> Connection::on_dispatch(model::Dispatch dispatch) {
  // With a session, dispatches at or below the last sequence are replays and are dropped. Example:
  // last 41 drops 40 and takes 42. Without a session, no sequence is tracked.
  if (st_.run.session_id) {
    if (dispatch.seq <= st_.last_seq) co_return std::nullopt;
    st_.last_seq = dispatch.seq;
  }
  if (!st_.presence_live) {
    // Presence becomes live on the first presence update, or on a guild create with a nonzero
    // presence_version. The queued idle or status is then sent once.
    bool live = std::holds_alternative<model::PresenceUpdateEvent>(dispatch.event);
    if (const auto* created = std::get_if<model::GuildCreateEvent>(&dispatch.event)) {
      live = created->payload.presence_version != 0;
    }
    if (live) {
      st_.presence_live = true;
      if (st_.run.idle || st_.pending_status) {
        // Idle is sent only when true; a false flag leaves the field out.
        model::UpdatePresence presence{st_.run.idle ? std::optional<bool>(true) : std::nullopt, st_.pending_status};
        model::GatewayMessage frame(presence);
        if (!co_await send(std::move(frame))) co_return ConnectionOutcome::retry();
        st_.pending_status.reset();
      }
    }
  }
  // While a Ready is pending, every event goes into its assembly instead of the client, and the
  // Ready finishes once the assembly is complete.
  if (pending_) {
    pending_->assembly.record(std::move(dispatch.event));
    if (pending_->assembly.complete()) co_await finish_ready();
    co_return std::nullopt;
  }
  client_.handle_event(generation(), std::move(dispatch.event));
  co_return std::nullopt;
}

asio::awaitable<std::optional<ConnectionOutcome>> Connection::on_invalid_session(bool resumable) {
  // A resumable invalidation with a session resumes after a random pause of 1 to 3 s. Example:
  // random_bits % 2000 = 1500 gives 2.5 s.
  if (resumable && st_.run.session_id) {
    const std::string session_id = *st_.run.session_id;
    const std::uint64_t last_seq = st_.last_seq;
    const auto pause = 1000ms + std::chrono::milliseconds(st_.random_bits() % 2000);
    const auto until = clock().now() + pause;
    // Only commands are heard during the pause: a sign-out must not wait for it.
    for (;;) {
      auto [command, slept] = co_await async::first_of(st_.commands.recv(), clock().sleep_until(until));
      if (command) {
        if (!*command || (*command)->kind == GatewayCommand::Kind::Close) {
          co_await socket_->close(1000, "client closing");
          co_return ConnectionOutcome::stop();
        }
        absorb_presence(st_, **command);
      }
      if (slept) break;
    }
    model::Resume resume;
    resume.token = model::Token(st_.run.token.expose());
    resume.session_id = session_id;
    resume.last_seq = last_seq;
    model::GatewayMessage frame(std::move(resume));
    if (!co_await send(std::move(frame))) co_return ConnectionOutcome::retry();
    co_return std::nullopt;
  }
  logger()->info("gateway: session invalid, identifying again");
  // Otherwise the session and any pending Ready are dropped and a fresh identify goes out;
  // on_ready resets the sequence.
  st_.run.session_id.reset();
  pending_.reset();
  if (!co_await send_identify()) co_return ConnectionOutcome::retry();
  co_return std::nullopt;
}

asio::awaitable<void> Connection::on_ready(model::Ready ready) {
  // A new session starts at sequence 0 and counts as unapplied until finish_ready.
  st_.run.session_id = std::move(ready.session_id);
  st_.last_seq = 0;
  st_.ready_applied = false;
  const auto deadline = saturating_add(clock().now(), client_.settings().ready_snapshot_wait);
  std::vector<model::Snowflake> ids;
  ids.reserve(ready.guilds.size());
  for (const auto& guild : ready.guilds) ids.push_back(guild.id);
  PendingReady next;
  next.id = ++ready_counter_;
  next.assembly = ReadyAssembly::create(std::move(ready.user), ids, 0, deadline);
  next.status = ready.status;
  next.dms = std::move(ready.dms);
  next.relationships = std::move(ready.relationships);
  pending_ = std::move(next);  // a Ready still pending from before goes with its held events
  // A Ready whose assembly is already complete is applied at once, without waiting for snapshots.
  if (pending_->assembly.complete()) co_await finish_ready();
}

asio::awaitable<void> Connection::on_timer() {
  // Acts once per Ready: only past its deadline, and only when no refetch is running.
  if (!pending_ || pending_->refetch || clock().now() < pending_->assembly.deadline) co_return;
  const std::size_t missing = pending_->assembly.pending.size();
  logger()->warn("gateway: {} guild snapshot(s) missing after ready", missing);
  std::vector<model::Snowflake> ids;
  // The missing ids are collected in the Ready's own order.
  for (auto id : pending_->assembly.expected_ids) {
    if (pending_->assembly.pending.contains(id.get())) ids.push_back(id);
  }
  // The refetch runs beside the loop, so heartbeats and commands go on meanwhile; events
  // that arrive are still held for after the Ready.
  auto executor = co_await asio::this_coro::executor;
  pending_->refetch =
      async::spawn(executor, refetch_guilds(st_.run.client, generation(), pending_->id, std::move(ids), refetch_tx_));
}

asio::awaitable<void> Connection::on_refetched(Refetched refetched) {
  // Results for a Ready that was replaced or already finished are dropped.
  if (!pending_ || pending_->id != refetched.ready_id) co_return;
  pending_->refetch.reset();
  for (auto& [id, snapshot] : refetched.snapshots) {
    // A guildCreate that came during the refetch is newer than the fetched copy.
    if (pending_->assembly.pending.erase(id.get()) > 0) {
      pending_->assembly.snapshots.insert_or_assign(id, std::move(snapshot));
    }
  }
  // Finishes even when some fetches failed; those guilds are left out of the Ready.
  co_await finish_ready();
}

asio::awaitable<void> Connection::finish_ready() {
  // pending_ is cleared before any await, so dispatches arriving during apply_ready go straight to
  // the client rather than into this Ready.
  PendingReady ready = std::move(*pending_);
  pending_.reset();
  if (ready.refetch) {
    ready.refetch->abort();
    ready.refetch.reset();
  }
  std::vector<model::GuildSnapshot> guilds;
  // Guilds go to the client in the Ready's order; any still missing are skipped.
  for (auto id : ready.assembly.expected_ids) {
    auto it = ready.assembly.snapshots.find(id);
    if (it != ready.assembly.snapshots.end()) guilds.push_back(std::move(it->second));
  }
  model::User user = std::move(ready.assembly.user);
  co_await client_.apply_ready(generation(), std::move(user), ready.status, std::move(ready.dms),
                               std::move(ready.relationships), std::move(guilds));
  // Held events are replayed only after apply_ready, so they build on the Ready's state.
  for (auto& event : ready.assembly.buffered) client_.handle_event(generation(), std::move(event));
  st_.run.backoff.reset();
  // Only now does run_connection keep the session for a later resume.
  st_.ready_applied = true;
  client_.on_gateway_connected(generation(), false);
}

}  // namespace

// A failed end becomes an ended outcome carrying its error; a reconnect becomes a retry with its
// least delay and fresh-identify flag.
ConnectionOutcome ConnectionOutcome::of(const GatewayEnd& end) {
  if (const auto* failed = std::get_if<GatewayEnd::Failed>(&end.value)) return ended(failed->error);
  const auto& again = std::get<GatewayEnd::Reconnect>(end.value);
  return {Kind::Retry, std::nullopt, again.least_delay, again.fresh_identify};
}

// Only fields present in the command overwrite state; a status stays pending until a presence
// update carries it.
void absorb_presence(GatewayState& state, const GatewayCommand& command) {
  if (command.idle) state.run.idle = *command.idle;
  if (command.status) state.pending_status = command.status;
}

asio::awaitable<ConnectionOutcome> run_connection(GatewayState& state) {
  ConnectionOutcome outcome;
  {
    // The scope ends the Connection, shutting the socket and aborting any refetch, before the
    // session is checked.
    Connection connection(state);
    outcome = co_await connection.run();
  }
  // A Ready that never reached the store must not be resumed into: the replay after a
  // resume would build on state the store never got.
  if (state.run.session_id && !state.ready_applied) {
    logger()->debug("gateway: the last ready was never completed; identifying afresh");
    state.run.session_id.reset();
    state.last_seq = 0;
  }
  co_return outcome;
}

}  // namespace zun::client_core::gateway
