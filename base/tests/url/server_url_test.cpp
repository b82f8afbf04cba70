#include <string>

#include <gtest/gtest.h>

#include "base/url/url.h"

namespace zun::url {
namespace {

struct NodeCase {
  const char* input;
  const char* expected;  // nullptr: refused
};

// Expected values made once by the browser parser of Node (see node_server_url_table.js).
constexpr NodeCase kNodeCases[] = {
#include "server_url_node_table.inc"
};

TEST(NormalizeServerUrl, AgreesWithNodeUrlParser) {
  for (const auto& c : kNodeCases) {
    auto got = normalize_server_url(c.input);
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << "input [" << c.input << "]: " << got.error().message;
      EXPECT_EQ(*got, c.expected) << "input [" << c.input << "]";
    } else {
      EXPECT_FALSE(got.has_value()) << "input [" << c.input << "] gave " << *got;
    }
  }
}

TEST(NormalizeServerUrl, RefusalTexts) {
  struct Case {
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {"", "empty"},
      {" \t \t ", "empty"},
      {"\u00a0\u2003", "empty"},
      {"ftp://example.com", "unsupported scheme ftp"},
      {"FTP://example.com", "unsupported scheme ftp"},
      {"wss://example.com", "unsupported scheme wss"},
      {"mailto://x", "unsupported scheme mailto"},
      {"https://user:pass@example.com", "credentials in the URL"},
      {"https://user@example.com", "credentials in the URL"},
      {"https://:secret@example.com", "credentials in the URL"},
      {"host/p://x", "relative URL without a base"},
      {"://example.com", "relative URL without a base"},
      {"https://", "empty host"},
      {"http://:8080", "empty host"},
      {"https://user@", "empty host"},
      {"https://example.com:99999", "invalid port number"},
      {"https://example.com:12a", "invalid port number"},
      {"example.com:-1", "invalid port number"},
      {"http://192.168.0.257", "invalid IPv4 address"},
      {"http://1.2.3.4.5", "invalid IPv4 address"},
      {"http://0x100000000", "invalid IPv4 address"},
      {"http://[1::2::3]", "invalid IPv6 address"},
      {"http://[::1", "invalid IPv6 address"},
      {"http://[12345::]", "invalid IPv6 address"},
      {"https://exa mple.com", "invalid domain character"},
      {"https://exa%20mple.com", "invalid domain character"},
      {"https://a<b.com", "invalid domain character"},
      {"https://xn--a.com", "invalid international domain name"},
  };
  for (const auto& c : cases) {
    auto got = normalize_server_url(c.input);
    ASSERT_FALSE(got.has_value()) << "input [" << c.input << "] gave " << *got;
    EXPECT_EQ(got.error().message, c.message) << "input [" << c.input << "]";
  }
}

TEST(NormalizeServerUrl, KeepsPortsOtherThanTheDefault) {
  EXPECT_EQ(*normalize_server_url("example.com:443"), "https://example.com");
  EXPECT_EQ(*normalize_server_url("example.com:8443"), "https://example.com:8443");
  EXPECT_EQ(*normalize_server_url("http://example.com:80/"), "http://example.com");
  EXPECT_EQ(*normalize_server_url("https://example.com:80"), "https://example.com:80");
  EXPECT_EQ(*normalize_server_url("http://127.0.0.1:4000/api/"), "http://127.0.0.1:4000/api");
}

TEST(UrlParse, PartsAndSerialization) {
  auto u = Url::parse("HTTPS://Us%65r:p@B\u00fccher.Example:8443/a/./b/../c?x=1 2#frag ment");
  ASSERT_TRUE(u.has_value()) << u.error().message;
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_EQ(u->username(), "Us%65r");
  EXPECT_EQ(u->password(), "p");
  EXPECT_EQ(u->host(), "xn--bcher-kva.example");
  EXPECT_EQ(u->port(), 8443);
  EXPECT_EQ(u->path(), "/a/c");
  EXPECT_EQ(u->query(), "x=1%202");
  EXPECT_EQ(u->fragment(), "frag%20ment");
  EXPECT_EQ(u->origin(), "https://xn--bcher-kva.example:8443");
  EXPECT_EQ(u->serialize(), "https://Us%65r:p@xn--bcher-kva.example:8443/a/c?x=1%202#frag%20ment");
  EXPECT_EQ(Url::parse("http://h")->port_or_default(), 80);
  EXPECT_EQ(Url::parse("wss://h")->port_or_default(), 443);
}

// Serialisations as Node's URL parser gave them.
TEST(UrlParse, SerializationMatchesTheBrowserParser) {
  struct Case {
    const char* input;
    const char* href;
  };
  const Case cases[] = {
      {"https://h/a^b|c[d]", "https://h/a^b|c[d]"},
      {"https://h/%zz/\u00e9", "https://h/%zz/%C3%A9"},
      {"https://h/a?b c'd#e f`g", "https://h/a?b%20c%27d#e%20f%60g"},
      {"foo://H/A b", "foo://H/A%20b"},
      {"foo:opaque path", "foo:opaque path"},
      {"https:\\\\h\\a\\..\\b", "https://h/b"},
      {"  https://h/a\tb\n  ", "https://h/ab"},
  };
  for (const auto& c : cases) {
    auto u = Url::parse(c.input);
    ASSERT_TRUE(u.has_value()) << c.input << ": " << u.error().message;
    EXPECT_EQ(u->serialize(), c.href) << c.input;
  }
}

TEST(UrlParse, Hosts) {
  struct Case {
    const char* input;
    const char* host;
  };
  const Case cases[] = {
      {"0x7F.1", "127.0.0.1"},
      {"0300.0250.0.1", "192.168.0.1"},
      {"4294967295", "255.255.255.255"},
      {"1.2.3.4.", "1.2.3.4"},
      {"[0:0:0:0:0:0:0:0]", "[::]"},
      {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},
      {"[1:0:2:0:3:0:4:0]", "[1:0:2:0:3:0:4:0]"},
      {"[::127.0.0.1]", "[::7f00:1]"},
      {"EX%41MPLE.com", "example.com"},
      {"1.2.3.foo", "1.2.3.foo"},
      {"1.2.3.0x", "1.2.3.0"},
  };
  for (const auto& c : cases) {
    auto h = parse_host(c.input, true);
    ASSERT_TRUE(h.has_value()) << c.input << ": " << h.error().message;
    EXPECT_EQ(*h, c.host) << c.input;
  }
  EXPECT_EQ(parse_host("foo.0x1g", true).value_or("?"), "foo.0x1g");
}

TEST(HttpStatusText, StatusAndReasonPhrase) {
  EXPECT_EQ(http_status_text(401), "HTTP 401 Unauthorized");
  EXPECT_EQ(http_status_text(404), "HTTP 404 Not Found");
  EXPECT_EQ(http_status_text(599), "HTTP 599 <unknown status code>");
  EXPECT_EQ(http_reason_phrase(500), "Internal Server Error");
  EXPECT_EQ(http_reason_phrase(299), std::nullopt);
}

}  // namespace
}  // namespace zun::url
