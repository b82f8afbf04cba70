// One run against the standalone fake service over TLS: connect, identify, Ready, a
// dispatch, and the service going away.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gateway_support.h"
#include "model/requests.h"
#include "model/rest_records.h"

namespace zun::client_core::testing {
namespace {

using model::ConnectionState;

// Reads one byte at a time up to a newline, so nothing after the line is taken from the pipe;
// stops early on end of file, a read error or ten seconds without data, returning whatever came,
// possibly empty.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    if (read(fd, &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

class ServiceProcess {
 public:
  // Starts the service with stdout on a pipe and reads two lines from it: the base URL, then the
  // gateway URL. If pipe fails, pid stays -1 and both URLs stay empty.
  explicit ServiceProcess(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The child gets SIGTERM when the test process dies, so a crashed test leaves no service
      // behind.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      std::vector<char*> argv{const_cast<char*>(ZUN_CHAT_SERVER_BIN)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // A failed exec ends the child; the parent then reads end of file and gets empty URLs, which
      // the starts_with check reports.
      _exit(127);
    }
    close(out[1]);
    base_url = read_line(out[0]);
    gateway_url = read_line(out[0]);
    close(out[0]);
  }
  // Sets pid to -1 after reaping so the destructor does not signal a process id that may since
  // have been reused.
  void terminate() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  ~ServiceProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string base_url, gateway_url;

 private:
  pid_t pid_ = -1;
};

TEST_F(GatewayTest, StandaloneServiceOverTls) {
  // One directory per test process; the CA file is read only after the service has printed its
  // URLs.
  const auto dir = std::filesystem::temp_directory_path() / ("zun-gw-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto ca_file = dir / "ca.pem";
  ServiceProcess service(
      {"--tls", "--ca-file", ca_file.string(), "--heartbeat-ms", "100", "--scenario", ZUN_CHAT_SCENARIO});
  ASSERT_TRUE(service.base_url.starts_with("https://127.0.0.1:")) << service.base_url;
  std::ifstream in(ca_file);
  std::stringstream ca;
  ca << in.rdbuf();
  auto s = settings();
  s.extra_ca_pem = ca.str();
  client(s);

  Rest anonymous(service.base_url, std::nullopt, *make_http_client(s));
  std::optional<model::LoginRequest> body(model::LoginRequest{"ayse", Secret<std::string>("demo-ayse-1")});
  auto auth = run(anonymous.request_json<model::AuthResponse, model::LoginRequest>(http::Method::Post, "/v1/auth/login",
                                                                                   std::move(body)));
  ASSERT_TRUE(auth) << auth.error().to_string();
  // begin_session takes the token and user from the REST login; the gateway is then reached over
  // TLS trusting the service's CA.
  run(client()->begin_session(service.base_url, auth->token, auth->user));
  until_state(ConnectionState::Connected);

  std::optional<std::uint64_t> channel;
  for (const auto& g : client()->snapshot().guilds)
    for (const auto& c : g.channels)
      if (!channel && c.kind == model::ChannelKind::Text) channel = c.id.get();
  ASSERT_TRUE(channel);
  auto nonce = client()->send_message(*channel, "gateway over TLS", {});
  ASSERT_TRUE(nonce);
  // The service's messageCreate dispatch reaches the client.
  events_until([&](const ClientEvent& e) {
    const auto* ev = std::get_if<model::Event>(&e.value);
    const auto* created = ev ? std::get_if<model::MessageCreateEvent>(ev) : nullptr;
    return created && created->payload.content == "gateway over TLS";
  });

  // With the service gone the client moves to Reconnecting and keeps its session generation until
  // end_session.
  service.terminate();
  until_state(ConnectionState::Reconnecting);
  EXPECT_TRUE(client()->current_generation().has_value());
  run(client()->end_session(std::nullopt, false, false));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zun::client_core::testing
