#pragma once
// URLs by the WHATWG URL Standard, for the schemes the program uses (http and https in full;
// other schemes are read far enough to name them). Failures carry the texts users see:
// "empty host", "invalid port number", "invalid IPv4 address", "invalid IPv6 address",
// "invalid domain character", "invalid international domain name",
// "relative URL without a base".
//
//   auto u = zun::url::Url::parse("HTTPS://Bücher.example:443/a/../b?q#f");
//   u->serialize();   // "https://xn--bcher-kva.example/b?q#f"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zun::url {

struct UrlError {
  std::string message;
  std::string to_string() const { return message; }
  friend bool operator==(const UrlError&, const UrlError&) = default;
};

class Url {
 public:
  static std::expected<Url, UrlError> parse(std::string_view input);

  const std::string& scheme() const { return scheme_; }  // lower case, without ":"
  const std::string& username() const { return username_; }
  const std::optional<std::string>& password() const { return password_; }
  // Serialised host (domain in ASCII, IPv4 dotted, IPv6 in brackets); absent for a URL
  // without an authority.
  const std::optional<std::string>& host() const { return host_; }
  // The port when it is not the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  std::uint16_t port_or_default() const;
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool is_special() const;

  void clear_query() { query_.reset(); }
  void clear_fragment() { fragment_.reset(); }

  // "scheme://host:port" (the origin as text; empty for a URL without a host).
  std::string origin() const;
  std::string serialize() const;

  friend bool operator==(const Url&, const Url&) = default;

 private:
  std::string scheme_;
  std::string username_;
  std::optional<std::string> password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;

  friend struct Parser;
};

// The default port of a special scheme (http 80, https 443, ws 80, wss 443, ftp 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The host parser alone (what follows "//" up to the port): ASCII-serialised host.
std::expected<std::string, UrlError> parse_host(std::string_view input, bool special);

// The base URL of a chat server from what the user typed: white space trimmed, "https://"
// put in front of a text without "://", only http and https, no credentials, query and
// fragment dropped, no "/" at the end. The error text is one of the parser's or "empty",
// "unsupported scheme {}", "no host", "credentials in the URL".
std::expected<std::string, UrlError> normalize_server_url(std::string_view input);

// "HTTP 401 Unauthorized": the status and its standard reason phrase, or
// "<unknown status code>" when it has none.
std::string http_status_text(std::uint16_t status);

// The standard reason phrase of an HTTP status, or nullopt.
std::optional<std::string_view> http_reason_phrase(std::uint16_t status);

}  // namespace zun::url
