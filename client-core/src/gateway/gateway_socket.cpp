/*
 * Opens, reads, writes and closes the gateway's WebSocket over plain TCP or TLS, with the choice
 * between the two hidden inside Impl. socket_target turns a ws or wss URL into the host, port,
 * Host header and resource that open needs. open resolves the host, connects, runs the TLS
 * handshake with peer name checks for wss, then does the WebSocket upgrade, and leaves the stream
 * in Impl::ws. read, send_text and close pick the stream type held in that variant and call shared
 * templates for it. shutdown sets the down flag and closes the TCP socket, so an open still in
 * progress reports the drop and a close whose handshake stalls is cut after kCloseBound.
 */
#include "gateway/gateway_socket.h"

#include <chrono>
#include <utility>
#include <variant>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "base/url/url.h"

namespace zun::client_core::gateway {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// Every await yields an error code tuple instead of throwing, so each failure becomes a returned
// value or a message kind.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
// A close handshake the server does not finish is cut after this long.
constexpr std::chrono::seconds kCloseBound{1};

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<ssl::stream<beast::tcp_stream>>;

// make_address accepts IPv4 and IPv6 text; socket_target has already stripped the brackets, so
// "[::1]" arrives here as "::1" and counts as a literal.
bool is_ip_literal(const std::string& host) {
  boost::system::error_code ec;
  (void)asio::ip::make_address(host, ec);
  return !ec;
}

template <class Ws>
asio::awaitable<SocketMessage> read_on(Ws& ws) {
  // A new buffer is made for each read; async_read fills it with one whole message, so no bytes
  // carry over between calls.
  beast::flat_buffer buffer;
  auto [ec, n] = co_await ws.async_read(buffer, kAwait);
  (void)n;
  SocketMessage out;
  if (!ec) {
    // got_text tells text from binary; a binary message comes back as Other with empty text.
    out.kind = ws.got_text() ? SocketMessage::Kind::Text : SocketMessage::Kind::Other;
    if (out.kind == SocketMessage::Kind::Text) out.text = beast::buffers_to_string(buffer.data());
    co_return out;
  }
  // A close frame that arrived counts as the close, whatever error the read ends with
  // (a write cut short by the closing handshake can end it with operation_aborted).
  if (ec == websocket::error::closed || ws.reason().code != websocket::close_code::none) {
    out.kind = SocketMessage::Kind::Close;
    const auto& reason = ws.reason();
    if (reason.code != websocket::close_code::none) {
      out.close =
          CloseFrame{static_cast<std::uint16_t>(reason.code), std::string(reason.reason.data(), reason.reason.size())};
    }
    co_return out;
  }
  // A clean TCP end and a TLS stream cut short without a close frame are both reported as End.
  if (ec == asio::error::eof || ec == ssl::error::stream_truncated) {
    out.kind = SocketMessage::Kind::End;
    co_return out;
  }
  // Any other failure becomes an Error that carries the error code's message.
  out.kind = SocketMessage::Kind::Error;
  out.text = ec.message();
  co_return out;
}

template <class Ws>
asio::awaitable<std::expected<void, std::string>> send_on(Ws& ws, const std::string& text) {
  // Every outgoing message is sent as a text frame.
  ws.text(true);
  auto [ec, n] = co_await ws.async_write(asio::buffer(text), kAwait);
  (void)n;
  if (ec) co_return std::unexpected(ec.message());
  co_return std::expected<void, std::string>{};
}

template <class Ws>
asio::awaitable<std::expected<void, std::string>> upgrade(Ws& ws, const SocketTarget& target,
                                                          const std::optional<std::string>& user_agent) {
  // Beast names itself in the user agent unless told otherwise; a bad value goes out not at all.
  ws.set_option(websocket::stream_base::decorator([user_agent](websocket::request_type& request) {
    if (user_agent) {
      request.set(beast::http::field::user_agent, *user_agent);
    } else {
      request.erase(beast::http::field::user_agent);
    }
  }));
  websocket::response_type response;
  auto [ec] = co_await ws.async_handshake(response, target.host_header, target.resource, kAwait);
  // upgrade_declined means the server answered with a status other than 101, so the response's own
  // status code is used for the message instead of Beast's generic error.
  if (ec == websocket::error::upgrade_declined) {
    co_return std::unexpected(url::http_status_text(static_cast<std::uint16_t>(response.result_int())));
  }
  if (ec) co_return std::unexpected(ec.message());
  co_return std::expected<void, std::string>{};
}

}  // namespace

std::expected<SocketTarget, std::string> socket_target(std::string_view text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) return std::unexpected(parsed.error().message);
  const auto& scheme = parsed->scheme();
  // The scheme is checked first, so an http URL fails with the scheme named even when the rest of
  // the URL is valid.
  if (scheme != "ws" && scheme != "wss") return std::unexpected("unsupported URL scheme " + scheme);
  if (!parsed->host() || parsed->host()->empty()) return std::unexpected(std::string("empty host"));
  SocketTarget target;
  target.tls = scheme == "wss";
  std::string host = *parsed->host();
  target.host_header = host;
  if (parsed->port()) target.host_header += ":" + std::to_string(*parsed->port());
  // Only the dialled host loses its brackets; the Host header keeps the bracketed IPv6 form.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  target.host = std::move(host);
  target.port = std::to_string(parsed->port_or_default());
  // An empty path becomes "/" because the request line needs a resource.
  target.resource = parsed->path().empty() ? "/" : parsed->path();
  if (parsed->query()) target.resource += "?" + *parsed->query();
  return target;
}

struct GatewaySocket::Impl {
  asio::any_io_executor executor;
  std::optional<std::string> extra_ca_pem;
  // Built by open only for wss; a new context is made on each wss open.
  std::optional<ssl::context> tls;
  // Kept here so that shutdown can cancel a resolve that is still pending.
  std::optional<tcp::resolver> resolver;
  // Empty until open builds a stream; read and send_text report "not connected" while it is empty.
  std::variant<std::monostate, std::unique_ptr<PlainWs>, std::unique_ptr<TlsWs>> ws;
  std::optional<asio::steady_timer> close_timer;
  // Set by shutdown and never cleared; open checks it after each await, so a shutdown ends open
  // even when the step it interrupted reported success.
  bool down = false;

  // Returns the TCP socket under whichever stream exists, or null before open, so shutdown can
  // close it whether or not TLS is in use.
  tcp::socket* socket() {
    if (auto* p = std::get_if<std::unique_ptr<PlainWs>>(&ws)) return &beast::get_lowest_layer(**p).socket();
    if (auto* t = std::get_if<std::unique_ptr<TlsWs>>(&ws)) return &beast::get_lowest_layer(**t).socket();
    return nullptr;
  }
};

GatewaySocket::GatewaySocket(asio::any_io_executor executor, std::optional<std::string> extra_ca_pem)
    : impl_(std::make_unique<Impl>()) {
  impl_->executor = std::move(executor);
  impl_->extra_ca_pem = std::move(extra_ca_pem);
}

GatewaySocket::~GatewaySocket() = default;

asio::awaitable<std::expected<void, std::string>> GatewaySocket::open(SocketTarget target,
                                                                      std::optional<std::string> user_agent) {
  Impl& s = *impl_;
  s.resolver.emplace(s.executor);
  auto [resolve_ec, endpoints] = co_await s.resolver->async_resolve(target.host, target.port, kAwait);
  // down is checked before the error code, so a resolve cancelled by shutdown reports "connection
  // dropped" rather than the cancellation's message.
  if (s.down) co_return std::unexpected(std::string("connection dropped"));
  if (resolve_ec) co_return std::unexpected(resolve_ec.message());

  if (!target.tls) {
    auto& ws = *s.ws.emplace<std::unique_ptr<PlainWs>>(std::make_unique<PlainWs>(s.executor));
    auto [ec, ep] = co_await beast::get_lowest_layer(ws).async_connect(endpoints, kAwait);
    (void)ep;
    if (s.down) co_return std::unexpected(std::string("connection dropped"));
    if (ec) co_return std::unexpected(ec.message());
    co_return co_await upgrade(ws, target, user_agent);
  }

  s.tls.emplace(ssl::context::tls_client);
  boost::system::error_code ec;
  s.tls->set_default_verify_paths(ec);
  if (s.extra_ca_pem) {
    s.tls->add_certificate_authority(asio::buffer(*s.extra_ca_pem), ec);
    // An extra CA that fails to load ends open before any connection is attempted.
    if (ec) co_return std::unexpected("the extra CA does not load: " + ec.message());
  }
  s.tls->set_verify_mode(ssl::verify_peer);
  auto& ws = *s.ws.emplace<std::unique_ptr<TlsWs>>(std::make_unique<TlsWs>(s.executor, *s.tls));
  // The native SSL handle is configured before the connect and the handshake that use it.
  SSL* handle = ws.next_layer().native_handle();
  // The peer must prove the name (or address) we dialled; SNI only for names.
  if (is_ip_literal(target.host)) {
    // For an IP literal the certificate must match the address itself.
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(handle), target.host.c_str()) != 1) {
      co_return std::unexpected(std::string("cannot verify address ") + target.host);
    }
  } else {
    // Sets SNI and the name the certificate must match; if either call fails, open ends with an
    // error.
    if (SSL_set_tlsext_host_name(handle, target.host.c_str()) != 1 || SSL_set1_host(handle, target.host.c_str()) != 1) {
      co_return std::unexpected(std::string("cannot verify host ") + target.host);
    }
  }
  auto [connect_ec, ep] = co_await beast::get_lowest_layer(ws).async_connect(endpoints, kAwait);
  (void)ep;
  if (s.down) co_return std::unexpected(std::string("connection dropped"));
  if (connect_ec) co_return std::unexpected(connect_ec.message());
  auto [tls_ec] = co_await ws.next_layer().async_handshake(ssl::stream_base::client, kAwait);
  if (s.down) co_return std::unexpected(std::string("connection dropped"));
  if (tls_ec) {
    // When certificate verification failed, its OpenSSL reason, such as an expired or untrusted
    // certificate, is returned in place of the handshake's generic error.
    const long verify = SSL_get_verify_result(handle);
    if (verify != X509_V_OK) co_return std::unexpected(std::string(X509_verify_cert_error_string(verify)));
    co_return std::unexpected(tls_ec.message());
  }
  co_return co_await upgrade(ws, target, user_agent);
}

asio::awaitable<SocketMessage> GatewaySocket::read() {
  Impl& s = *impl_;
  if (auto* p = std::get_if<std::unique_ptr<PlainWs>>(&s.ws)) co_return co_await read_on(**p);
  if (auto* t = std::get_if<std::unique_ptr<TlsWs>>(&s.ws)) co_return co_await read_on(**t);
  // Before open has built a stream, read returns an Error at once instead of waiting.
  co_return SocketMessage{SocketMessage::Kind::Error, "not connected", std::nullopt};
}

asio::awaitable<std::expected<void, std::string>> GatewaySocket::send_text(std::string text) {
  Impl& s = *impl_;
  if (auto* p = std::get_if<std::unique_ptr<PlainWs>>(&s.ws)) co_return co_await send_on(**p, text);
  if (auto* t = std::get_if<std::unique_ptr<TlsWs>>(&s.ws)) co_return co_await send_on(**t, text);
  co_return std::unexpected(std::string("not connected"));
}

asio::awaitable<void> GatewaySocket::close(std::uint16_t code, std::string reason) {
  Impl& s = *impl_;
  // After shutdown there is no connection left to close.
  if (s.down) co_return;
  // The close handshake waits for the server's answer: bounded, then the socket is dropped.
  s.close_timer.emplace(s.executor, kCloseBound);
  // The callback runs shutdown only if the wait finishes normally; the cancel below ends the wait
  // with operation_aborted, which leaves the socket open.
  s.close_timer->async_wait([this](boost::system::error_code ec) {
    if (!ec) shutdown();
  });
  websocket::close_reason why(static_cast<websocket::close_code>(code), reason);
  if (auto* p = std::get_if<std::unique_ptr<PlainWs>>(&s.ws)) {
    // The result is ignored: when the await returns, either the handshake has finished or the
    // timer has already dropped the socket.
    auto [ec] = co_await (*p)->async_close(why, kAwait);
    (void)ec;
  } else if (auto* t = std::get_if<std::unique_ptr<TlsWs>>(&s.ws)) {
    auto [ec] = co_await (*t)->async_close(why, kAwait);
    (void)ec;
  }
  s.close_timer->cancel();
}

void GatewaySocket::shutdown() {
  Impl& s = *impl_;
  // down is set first, so any open step resumed by the cancellations below reports the drop.
  s.down = true;
  if (s.resolver) s.resolver->cancel();
  if (auto* socket = s.socket()) {
    boost::system::error_code ec;
    // Errors are ignored because the socket may already be closed.
    socket->shutdown(tcp::socket::shutdown_both, ec);
    socket->close(ec);
  }
}

}  // namespace zun::client_core::gateway
