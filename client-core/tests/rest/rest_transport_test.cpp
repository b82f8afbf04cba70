// Time-outs, redirects, proxies and TLS: the failures that come from the exchange itself.
#include "rest_test_util.h"

#include "model/user.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Declared for posix_spawn, which hands the process environment to tinyproxy, including any
// ScopedEnv changes in force.
extern char** environ;

namespace zun::client_core::testing {
namespace {

using http::Method;
using Kind = model::ClientError::Kind;

class RestTransportTest : public RestTest {};

TEST_F(RestTransportTest, DelayedAnswerPastTheRequestTimeoutIsTimeout) {
  auto settings = test_settings();
  settings.request_timeout = 300ms;
  Rest r = rest(user_.token, settings);
  server_.inject_fault("GET /v1/users/@me", Fault::delayed(2s));
  const auto start = std::chrono::steady_clock::now();
  auto got = run(r.request(Method::Get, "/v1/users/@me"));
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), Kind::Timeout);
  EXPECT_EQ(got.error().to_string(), "request timed out");
  EXPECT_LT(waited, 2s) << "the error came before the answer would have";
}

TEST_F(RestTransportTest, SlowDripPastTheLimitIsTimeoutWhileBytesStillArrive) {
  auto settings = test_settings();
  settings.request_timeout = 300ms;
  Rest r = rest(user_.token, settings);
  // The limit bounds the whole exchange, so an answer still arriving when 300 ms have passed ends
  // as a Timeout.
  server_.inject_fault("GET /v1/users/@me", Fault::slow_drip(4, 40ms));
  auto got = run(r.request(Method::Get, "/v1/users/@me"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), Kind::Timeout);
}

TEST_F(RestTransportTest, PerRequestTimeoutReplacesTheTotal) {
  auto settings = test_settings();
  settings.request_timeout = 200ms;
  auto http = client(settings);
  server_.inject_fault("GET /v1/users/@me", Fault::delayed(500ms));
  // The Request's own timeout of 5 s replaces the client's 200 ms total, so the 500 ms delay is
  // waited out. Sent bare without a token, the answer is a 401 status rather than an error.
  http::Request req{.url = server_.base_url() + "/v1/users/@me", .timeout = 5s};
  auto got = run(http.send(req));
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->status, 401);
}

TEST_F(RestTransportTest, ImageUploadsHaveTheirOwnLongerTimeout) {
  auto settings = test_settings();
  settings.request_timeout = 200ms;
  Rest r = rest(user_.token, settings);
  server_.inject_fault("PUT /v1/users/@me/avatar", Fault::delayed(500ms));
  // The PUT waits past the 200 ms request timeout and succeeds, while the DELETE below, with the
  // same delay, times out.
  auto put = run(r.put_image<model::User>("/v1/users/@me/avatar", ImageUpload{"image/png", "png"}));
  EXPECT_TRUE(put.has_value()) << put.error().to_string();
  // Removing an image is an ordinary request.
  server_.inject_fault("DELETE /v1/users/@me/avatar", Fault::delayed(500ms));
  auto removed = run(r.put_image<model::User>("/v1/users/@me/avatar", std::nullopt));
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().kind(), Kind::Timeout);
}

TEST_F(RestTransportTest, RedirectToAnotherOriginDropsTheToken) {
  auto other = start_server();
  Rest r = signed_in();
  // The redirect points at a second service on another port, a different origin, so the
  // Authorization header is left off.
  server_.inject_fault("GET /v1/users/@me", Fault::redirect(other.port()));
  auto got = run(r.request(Method::Get, "/v1/users/@me"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().to_string(), "unauthorized");  // the other service saw no token
  auto log = other.request_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target, "/v1/users/@me");
  EXPECT_FALSE(log[0].headers.contains("authorization"));
  // No header at all may carry the token, not only authorization.
  for (const auto& [name, value] : log[0].headers) EXPECT_EQ(value.find(user_.token), std::string::npos) << name;
}

TEST_F(RestTransportTest, TenRedirectsAreFollowedElevenAreNot) {
  Rest r = signed_in();
  // With ten faults, ten redirects come in a row and the eleventh request gets a normal answer.
  // With eleven, the client makes 11 requests, the first plus 10 followed hops, and stops at the
  // eleventh redirect with a Network error.
  server_.inject_fault("GET /v1/users/@me", Fault::redirect(server_.port()), 10);
  auto ten = run(r.request(Method::Get, "/v1/users/@me"));
  EXPECT_TRUE(ten.has_value()) << ten.error().to_string();

  server_.clear_logs();
  server_.inject_fault("GET /v1/users/@me", Fault::redirect(server_.port()), 11);
  auto eleven = run(r.request(Method::Get, "/v1/users/@me"));
  ASSERT_FALSE(eleven.has_value());
  EXPECT_EQ(eleven.error().kind(), Kind::Network);
  EXPECT_EQ(server_.request_log().size(), 11u);
  server_.clear_faults();
}

// A variable of the environment set for one scope.
class ScopedEnv {
 public:
  // Saves the variable's current value, if it has one, then sets it, or unsets it for
  // std::nullopt.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the saved value, or unsets the variable if it had none before.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Held as a pointer; each caller passes a string literal, which outlives the object.
  const char* name_;
  std::optional<std::string> old_;
};

// Binds a loopback socket to port 0 so the kernel picks a free port, reads the chosen port back,
// then closes the socket.
std::uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// True if something accepts a TCP connection on this loopback port.
bool port_open(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// A tinyproxy of the test's own on loopback, stopped by its pid.
class Tinyproxy {
 public:
  // The first free_port result only makes the directory name unique, and a second one picks the
  // listening port. The config lets only loopback clients in and writes the log into the temporary
  // directory, where log() reads it.
  Tinyproxy() {
    dir_ = std::filesystem::temp_directory_path() /
           ("zun-proxy-" + std::to_string(getpid()) + "-" + std::to_string(free_port()));
    std::filesystem::create_directories(dir_);
    port_ = free_port();
    std::ofstream(dir_ / "tinyproxy.conf")
        << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\n"
        << "MaxClients 20\nAllow 127.0.0.1\nLogFile \"" << (dir_ / "tinyproxy.log").string() << "\"\n";
    const std::string conf = (dir_ / "tinyproxy.conf").string();
    // -d keeps tinyproxy in the foreground, so pid_ is the process to signal later.
    std::vector<std::string> args{ZUN_TINYPROXY, "-d", "-c", conf};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn uses args[0] as a path without searching PATH. If the spawn fails, pid_ is -1,
    // which skips the wait and makes running() false.
    if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Waits up to 100 × 50 ms = 5 s for the port to accept connections.
    for (int i = 0; i < 100 && pid_ > 0 && !port_open(port_); ++i) std::this_thread::sleep_for(50ms);
  }
  // SIGTERM and then waitpid reap the child before its directory, config and log are removed.
  ~Tinyproxy() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool running() const { return pid_ > 0 && port_open(port_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Reads the whole log file on each call; the proxy test compares offsets in it.
  std::string log() const {
    std::ifstream in(dir_ / "tinyproxy.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// Both spellings of no_proxy are cleared so that only http_proxy decides. The request then goes
// through the proxy, which logs the target host and port and adds a via header that the service
// sees.
TEST_F(RestTransportTest, ProxyFromTheEnvironmentAndNoProxy) {
  if (!std::filesystem::exists(ZUN_TINYPROXY)) GTEST_SKIP() << "tinyproxy is not installed (setup.d/http.apt)";
  Tinyproxy proxy;
  ASSERT_TRUE(proxy.running());
  const std::string target = "127.0.0.1:" + std::to_string(server_.port());
  {
    ScopedEnv http_proxy("http_proxy", proxy.url());
    ScopedEnv no_proxy("no_proxy", std::nullopt);
    ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
    // The Rest and its client are built inside the scope, while the variables are set.
    Rest r = signed_in();
    auto got = run(r.request(Method::Get, "/v1/users/@me"));
    ASSERT_TRUE(got.has_value()) << got.error().to_string();
    EXPECT_NE(proxy.log().find(target), std::string::npos) << proxy.log();
    EXPECT_TRUE(server_.request_log().back().headers.contains("via"));
  }
  // The log's size before the second block marks where new lines start, so only those are
  // searched.
  const std::size_t before = proxy.log().size();
  server_.clear_logs();
  {
    ScopedEnv http_proxy("http_proxy", proxy.url());
    ScopedEnv no_proxy("no_proxy", "127.0.0.1");
    Rest r = signed_in();
    auto got = run(r.request(Method::Get, "/v1/users/@me"));
    ASSERT_TRUE(got.has_value()) << got.error().to_string();
    EXPECT_EQ(proxy.log().find(target, before), std::string::npos) << proxy.log().substr(before);
    EXPECT_FALSE(server_.request_log().back().headers.contains("via"));
  }
}

class RestTlsTest : public ::testing::Test {
 protected:
  // Uses a TLS service with its own CA and no seeded user; the only call made is to the
  // availability endpoint.
  RestTlsTest() : server_(start_server({.tls = true})) { rt_.start(); }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    auto r = rt_.block_on(std::move(task));
    if (!r) throw std::runtime_error(r.error().to_string());
    return std::move(*r);
  }

  // Builds a fresh client from the settings on every call, so trust given for one call never
  // carries into another. A failure to build the client is returned as the result.
  RestResult<std::string> get(const model::ClientSettings& settings) {
    auto http = make_http_client(settings);
    if (!http) return std::unexpected(http.error());
    Rest r(server_.base_url(), std::nullopt, *http);
    return run(r.request(Method::Get, "/v1/auth/availability?username=a&email=b"));
  }

  async::Runtime rt_{async::RuntimeOptions{.worker_threads = 1, .name = "tls"}};
  ChatServer server_;
};

TEST_F(RestTlsTest, TrustsTheCaGivenInTheSettings) {
  ASSERT_TRUE(server_.base_url().starts_with("https://"));
  auto settings = test_settings();
  settings.extra_ca_pem = server_.ca_pem();
  auto got = get(settings);
  EXPECT_TRUE(got.has_value()) << got.error().to_string();
}

TEST_F(RestTlsTest, WithoutTheCaTheCertificateIsRefusedWhateverTheEnvironmentSays) {
  auto dir = std::filesystem::temp_directory_path() / ("zun-ca-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto ca_file = dir / "ca.pem";
  std::ofstream(ca_file) << server_.ca_pem();

  auto plain = get(test_settings());
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().kind(), Kind::Network);
  EXPECT_NE(plain.error().to_string().find("certificate"), std::string::npos) << plain.error().to_string();
  {
    // The usual environment variables for a CA file, a CA bundle and a CA directory all point at
    // the service's CA, yet the certificate is still refused.
    ScopedEnv a("SSL_CERT_FILE", ca_file.string());
    ScopedEnv b("CURL_CA_BUNDLE", ca_file.string());
    ScopedEnv c("SSL_CERT_DIR", dir.string());
    auto widened = get(test_settings());
    ASSERT_FALSE(widened.has_value());
    EXPECT_EQ(widened.error().kind(), Kind::Network);
    EXPECT_NE(widened.error().to_string().find("certificate"), std::string::npos) << widened.error().to_string();
  }
  // A CA given to one client never widens another's trust.
  auto settings = test_settings();
  settings.extra_ca_pem = server_.ca_pem();
  // The failing call comes right after a successful one, so any trust shared between clients would
  // make it pass.
  EXPECT_TRUE(get(settings).has_value());
  EXPECT_FALSE(get(test_settings()).has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zun::client_core::testing
