// Requests per second of the REST layer against the in-process fake chat service:
// 1,000 sequential small GETs and 100 concurrent ones, then the curl tool doing the same
// (one process, URLs from a config file; --parallel for the concurrent run). Connections
// opened come from libcurl's own count (CURLINFO_NUM_CONNECTS / %{num_connects}).
//
//   http_rest_bench [rounds]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/async/async.h"
#include "chat_server/chat_server.h"
#include "client_core/rest.h"

namespace {

using namespace zun;
using Clock = std::chrono::steady_clock;

// Runs the GETs one after another on one Rest; the first failed request stops the loop and yields
// false.
boost::asio::awaitable<bool> sequential(client_core::Rest rest, int count) {
  for (int i = 0; i < count; ++i) {
    auto r = co_await rest.request(http::Method::Get, "/v1/users/@me");
    if (!r) co_return false;
  }
  co_return true;
}

// One GET as its own task, so main can spawn many of them and join them all for the concurrent
// run.
boost::asio::awaitable<bool> one(client_core::Rest rest) {
  auto r = co_await rest.request(http::Method::Get, "/v1/users/@me");
  co_return r.has_value();
}

// The best time of a run and the connections opened during it; seconds is -1 when the curl process
// failed.
struct Figure {
  double seconds = 0;
  std::uint64_t connections = 0;
};

Figure run_curl(const std::string& url, const std::string& token, int count, bool parallel) {
  // The directory is named by process id, so two benchmark processes do not share config or output
  // files.
  auto dir = std::filesystem::temp_directory_path() / fmt::format("zun-bench-{}", getpid());
  std::filesystem::create_directories(dir);
  {
    std::ofstream conf(dir / "urls.conf");
    conf << "header = \"Authorization: Bearer " << token << "\"\n";
    // One url/output pair per request in a single config file, so one curl process makes all count
    // transfers; the header line applies to all of them.
    for (int i = 0; i < count; ++i) conf << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  }
  // -w prints num_connects after each transfer into out.txt, one number per line; the doubled
  // braces are fmt escapes.
  const std::string cmd = fmt::format("curl -s --no-progress-meter {} -K {} -w '%{{num_connects}}\\n' > {} 2>/dev/null",
                                      parallel ? "--parallel --parallel-max 100" : "", (dir / "urls.conf").string(),
                                      (dir / "out.txt").string());
  auto start = Clock::now();
  int rc = std::system(cmd.c_str());
  Figure f{std::chrono::duration<double>(Clock::now() - start).count(), 0};
  std::ifstream out(dir / "out.txt");
  // Summing the per-transfer counts gives the connections the run opened, e.g. 1,000 sequential
  // transfers over one reused connection sum to 1.
  for (std::uint64_t n; out >> n;) f.connections += n;
  std::filesystem::remove_all(dir);
  // Marked as failed rather than returned with a time, so main's seconds > 0 test drops this
  // round.
  if (rc != 0) f.seconds = -1;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults to three rounds; each figure printed is the fastest of them.
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  auto server = fixtures::ChatServer::start();
  if (!server) return 1;
  auto user = server->add_user({.username = "bench"});
  async::Runtime rt(async::RuntimeOptions{.worker_threads = 2, .name = "bench"});
  rt.start();
  model::ClientSettings settings;

  std::printf("%-34s %12s %12s\n", "run (best of rounds)", "requests/s", "connections");
  for (int which = 0; which < 2; ++which) {
    const bool parallel = which == 1;
    const int count = parallel ? 100 : 1000;
    // 1e9 seconds stands for no result yet, so any finished round replaces it.
    Figure best{1e9, 0};
    for (int round = 0; round < rounds; ++round) {
      // A fresh HTTP client each round, so stats().connections_opened counts only this round's
      // connections.
      auto http = client_core::make_http_client(settings);
      client_core::Rest rest(server->base_url(), Secret<std::string>(user.token), *http);
      // The clock starts before spawning, so the concurrent figure includes the cost of creating
      // the 100 tasks.
      auto start = Clock::now();
      if (parallel) {
        std::vector<async::TaskHandle<bool>> tasks;
        for (int i = 0; i < count; ++i) tasks.push_back(rt.spawn(one(rest)));
        for (auto& t : tasks) {
          // value_or(false) treats a join without a value like a failed request; either one ends
          // the program with exit code 2.
          if (!t.blocking_join().value_or(false)) return 2;
        }
      } else if (!rt.block_on(sequential(rest, count)).value_or(false)) {
        return 2;
      }
      double secs = std::chrono::duration<double>(Clock::now() - start).count();
      // The connection count is taken together with the fastest time, not summed across rounds.
      if (secs < best.seconds) best = {secs, http->stats().connections_opened};
    }
    // Requests per second is count over the best time, e.g. 1,000 GETs in 0.25 s print 4000.
    std::printf("%-34s %12.0f %12llu\n",
                fmt::format("zun Rest, {} {} GETs", count, parallel ? "concurrent" : "sequential").c_str(),
                count / best.seconds, static_cast<unsigned long long>(best.connections));

    Figure curl_best{1e9, 0};
    for (int round = 0; round < rounds; ++round) {
      Figure f = run_curl(server->base_url() + "/v1/users/@me", user.token, count, parallel);
      // Failed rounds carry -1 and are skipped; if every round fails, curl_best keeps 1e9 and the
      // rate prints as 0.
      if (f.seconds > 0 && f.seconds < curl_best.seconds) curl_best = f;
    }
    std::printf("%-34s %12.0f %12llu\n",
                fmt::format("curl tool, {} {} GETs", count, parallel ? "--parallel" : "sequential").c_str(),
                count / curl_best.seconds, static_cast<unsigned long long>(curl_best.connections));
  }
  return 0;
}
