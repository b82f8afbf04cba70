#pragma once
// The HTTP client: libcurl's multi interface on one "zun-http" thread, completions handed
// to the awaiting coroutine's executor. One Client (a shared handle: copies share the
// connection pool) serves every request of its owner.
//
//   auto client = zun::http::Client::create({.user_agent = "zun-client/0.0.0 (linux; x86_64)"});
//   zun::http::Request req{.method = zun::http::Method::Get, .url = "https://host/v1/users/@me"};
//   req.headers.push_back({"Authorization", "Bearer " + token, /*sensitive=*/true});
//   auto answer = co_await client->send(std::move(req));   // Result<Response, Error>
//
// Any status is an answer; only transport failures are errors. Redirects are followed (at
// most 10); libcurl sends headers set by us to the first origin only. Proxies come from
// http_proxy, https_proxy and no_proxy. Certificates are checked against the system store
// plus, for tests, an extra CA given in the options (never through the environment).
// Cancelling the awaiting task (TaskHandle::abort, with_timeout) removes the transfer.
// Upload sources, progress callbacks and sinks run on the "zun-http" thread: keep them short.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace zun::http {

enum class Method { Get, Post, Put, Delete, Patch };
std::string_view method_name(Method m);

struct Header {
  std::string name;
  std::string value;
  // Shown as "<redacted>" in the client's trace output.
  bool sensitive = false;
};

// A request body read in chunks, with its length known in advance.
struct UploadBody {
  std::uint64_t size = 0;
  // Fills at most `capacity` bytes; 0 only at the end. An error text aborts the request.
  std::function<std::expected<std::size_t, std::string>(char* out, std::size_t capacity)> read;
  // After each chunk handed on: bytes so far and the total.
  std::function<void(std::uint64_t sent, std::uint64_t total)> on_progress;
  // Bytes asked of `read` at a time.
  std::size_t chunk_size = 64 * 1024;
};

// Receives a 2xx answer's body as it arrives; an error text aborts the request. Bodies of
// other statuses are kept in Response::body for error reporting.
using BodySink = std::function<std::expected<void, std::string>(std::string_view chunk)>;

struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;   // sent from memory with its length
  std::optional<UploadBody> upload;  // or streamed; ignored when `body` is set
  BodySink sink;                     // empty: the body is collected in Response::body
  // Replaces the client's total time-out for this request.
  std::optional<std::chrono::milliseconds> timeout;
  // False: a redirect is answered as it is, not followed.
  bool follow_redirects = true;
  // Called once before a 2xx body's first chunk reaches `sink`: its Content-Length, if given.
  std::function<void(std::optional<std::uint64_t> length)> on_length;
  // Fails the transfer when fewer than one byte a second arrive for this long.
  std::optional<std::chrono::seconds> stall_limit;
};

struct Response {
  std::uint16_t status = 0;
  std::vector<Header> headers;  // of the last answer, names as sent
  std::string body;
  std::uint64_t body_bytes = 0;  // also counts what went to a sink

  std::optional<std::string_view> header(std::string_view name) const;  // case-insensitive
};

struct Error {
  enum class Kind {
    Timeout,  // the total, connect or per-request time-out elapsed
    Network,  // everything else: DNS, connect, TLS, reset, redirects, bad header, source/sink
  };
  Kind kind = Kind::Network;
  std::string message;

  bool is_timeout() const { return kind == Kind::Timeout; }
  std::string to_string() const { return message; }
  friend bool operator==(const Error&, const Error&) = default;
};

struct ClientOptions {
  std::string user_agent;
  std::chrono::milliseconds request_timeout{15'000};
  std::chrono::milliseconds connect_timeout{10'000};
  long max_redirects = 10;
  // PEM text of one more trusted CA, beside the system store (tests).
  std::optional<std::string> extra_ca_pem;
};

// Counters of the shared pool.
struct ClientStats {
  std::uint64_t requests = 0;
  std::uint64_t connections_opened = 0;  // new connections made (not reused)
  std::uint64_t active = 0;              // transfers in flight right now
};

class Client {
 public:
  static std::expected<Client, Error> create(ClientOptions options);

  // Any status is an answer; Error only when no whole answer came.
  boost::asio::awaitable<std::expected<Response, Error>> send(Request request) const;

  const ClientOptions& options() const;
  ClientStats stats() const;

  class Impl;

 private:
  explicit Client(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

// A header value holds no CR, LF or NUL, so it cannot end its header line early.
bool is_safe_header_value(std::string_view value);

}  // namespace zun::http
