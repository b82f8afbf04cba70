#pragma once
// The gateway's WebSocket: ws:// or wss:// (certificate and host name verified, SNI for
// host names), one reader and one writer at a time, all on the owning task's strand.
// Beast and OpenSSL stay inside gateway_socket.cpp.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "client_core/gateway_helpers.h"

namespace zun::client_core::gateway {

// Where a gateway URL leads.
struct SocketTarget {
  bool tls = false;
  std::string host;  // without IPv6 brackets
  std::string port;
  std::string host_header;  // host[:port] as the URL gave it
  std::string resource;     // path and query
};

// ws/wss URLs only; the error text says why not.
std::expected<SocketTarget, std::string> socket_target(std::string_view url);

struct SocketMessage {
  enum class Kind { Text, Close, Other, End, Error };
  Kind kind = Kind::End;
  std::string text;                 // Text: the message; Error: the failure's description
  std::optional<CloseFrame> close;  // Close: the frame, when the message carried one
};

class GatewaySocket {
 public:
  // `extra_ca_pem`: one more trusted CA beside the system store.
  GatewaySocket(boost::asio::any_io_executor executor, std::optional<std::string> extra_ca_pem);
  ~GatewaySocket();
  GatewaySocket(const GatewaySocket&) = delete;
  GatewaySocket& operator=(const GatewaySocket&) = delete;

  // TCP, TLS for wss, then the upgrade with the user agent header when given. The error
  // is the failure's text ("HTTP 401 Unauthorized" for a refused upgrade).
  boost::asio::awaitable<std::expected<void, std::string>> open(SocketTarget target,
                                                                std::optional<std::string> user_agent);
  // The next message; control frames are answered inside.
  boost::asio::awaitable<SocketMessage> read();
  boost::asio::awaitable<std::expected<void, std::string>> send_text(std::string text);
  boost::asio::awaitable<void> close(std::uint16_t code, std::string reason);
  // Drops the connection at once: pending operations end with an error.
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zun::client_core::gateway
