// Opening the gateway: ws and wss, what identify carries, and every way the opening is refused.

#include <boost/asio/ip/tcp.hpp>

#include "gateway_support.h"
#include "model/gateway_frame.h"

namespace zun::client_core::testing {
namespace {

using model::ConnectionState;

// Null for any client event that is not a gateway event.
const model::Event* gateway_event(const ClientEvent& e) { return std::get_if<model::Event>(&e.value); }

TEST_F(GatewayTest, PlainSocketIdentifiesReachesReadyAndDeliversEvents) {
  start_server();
  client();
  sign_in();
  until_state(ConnectionState::Connected);
  auto snap = client()->snapshot();
  ASSERT_EQ(snap.guilds.size(), 1u);
  EXPECT_EQ(snap.guilds[0].guild.id.get(), guild_);

  // Exactly one identify frame: a retry or second connection during this test would add another.
  const auto identify = client_frames("identify");
  ASSERT_EQ(identify.size(), 1u);
  auto frame = model::read_gateway_message(identify[0]);
  ASSERT_TRUE(frame);
  const auto& id = std::get<model::Identify>(*frame);
  EXPECT_EQ(id.token.expose(), user_.token);
  EXPECT_FALSE(id.idle);
  ASSERT_TRUE(id.client);
  EXPECT_EQ(id.client->os, model::Platform::Linux);
  EXPECT_EQ(id.client->version, std::optional<std::string>("0.0.0"));

  // The handshake named the client; the token stays out of every log line.
  const auto upgrade = server().request_log();
  bool saw = false;
  for (const auto& r : upgrade)
    if (r.path == "/v1/gateway") {
      EXPECT_EQ(r.headers.at("user-agent"), settings().user_agent);
      saw = true;
    }
  EXPECT_TRUE(saw);

  server().add_message(channel_, user_.id, "merhaba");
  auto events = events_until([](const ClientEvent& e) {
    const auto* ev = gateway_event(e);
    return ev && std::holds_alternative<model::MessageCreateEvent>(*ev);
  });
  // Every captured gateway log line, debug level included, is checked for the raw token.
  for (const auto& line : log_->lines()) EXPECT_EQ(line.find(user_.token), std::string::npos) << line;
}

TEST_F(GatewayTest, TlsWithTheServiceCaConnects) {
  start_server({.tls = true});
  client();
  sign_in();
  until_state(ConnectionState::Connected);
  EXPECT_EQ(client_frames("identify").size(), 1u);
}

// One refused certificate: the service's leaf kind, whether the client gets the service CA, and a
// text expected in a connect-failed log line.
struct RefusedLeaf {
  const char* name;
  fixtures::Config::TlsLeaf leaf;
  bool give_ca;
  const char* reason;  // in the "connect failed" line
};

TEST_F(GatewayTest, UnverifiableCertificatesAreRefused) {
  const RefusedLeaf cases[] = {
      {"leaf for another host", fixtures::Config::TlsLeaf::OtherHost, true, "mismatch"},
      {"self-signed leaf", fixtures::Config::TlsLeaf::SelfSigned, true, "self-signed"},
      {"CA not trusted", fixtures::Config::TlsLeaf::Loopback, false, "unable to get local issuer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case drops the client and its log sink first, so client() builds a fresh client and log
    // counts start from zero.
    client_.reset();
    if (log_) log_->detach();
    log_.reset();
    start_server({.tls = true, .tls_leaf = c.leaf});
    auto s = settings();
    if (!c.give_ca) s.extra_ca_pem.reset();
    client(s);
    sign_in();
    // Two failures show the gateway retries after a refused handshake rather than stopping after
    // one.
    ASSERT_TRUE(eventually([&] { return log_->count("gateway: connect failed: ") >= 2; }));
    EXPECT_TRUE(log_->contains(c.reason)) << (log_->lines().empty() ? "" : log_->lines().front());
    // No upgrade request reaches the service, because the TLS handshake fails before any HTTP is
    // sent.
    EXPECT_EQ(upgrades(), 0u);
    EXPECT_EQ(server().gateway_connection_count(), 0u);
    EXPECT_NE(client()->connection().state, ConnectionState::Connected);
    run(client()->end_session(std::nullopt, false, false));
  }
}

TEST_F(GatewayTest, RefusedUpgradeIsReportedByItsStatus) {
  start_server();
  // The first two upgrades get 401 and the third succeeds: two failure lines and three upgrade
  // requests.
  server().inject_fault("GET /v1/gateway", fixtures::Fault::error(401, 40100, "unauthorized"), 2);
  client();
  sign_in();
  until_state(ConnectionState::Connected);
  EXPECT_EQ(log_->count("gateway: connect failed: HTTP 401 Unauthorized"), 2u);
  EXPECT_EQ(upgrades(), 3u);
}

TEST_F(GatewayTest, SilentServerHitsTheConnectDeadline) {
  start_server();
  // A socket that accepts and never answers the handshake.
  boost::asio::io_context io;
  // Port 0 lets the system choose a free port; the acceptor never accepts, so the handshake gets
  // no answer.
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto port = acceptor.local_endpoint().port();
  auto s = settings();
  s.connect_timeout = 150ms;
  client(s);
  sign_in("http://127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(eventually([&] { return log_->count("gateway: connect timed out") >= 2; }));
  until_state(ConnectionState::Reconnecting);
}

TEST_F(GatewayTest, UnusableUrlEndsTheSession) {
  start_server();
  client();
  sign_in("ftp://127.0.0.1:1");
  // The ftp scheme is rejected as an invalid server URL, which ends the session instead of
  // retrying.
  auto events = events_until([](const ClientEvent& e) { return e.kind() == ClientEventKind::Error; });
  const auto& error = std::get<model::ClientError>(events.back().value);
  EXPECT_EQ(error.kind(), model::ClientError::Kind::InvalidServerUrl);
  EXPECT_FALSE(client()->current_generation());
  EXPECT_TRUE(storage_->stored().has_value());  // only "unauthorized" forgets the stored session
}

}  // namespace
}  // namespace zun::client_core::testing
