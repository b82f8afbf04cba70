// create_offer -> Connected on loopback, p50 of 20 runs: two of our connections (with no
// other connection alive, then while another connected pair is up), then two reference
// peers (the Node package of the bridge's interop tests) in a Node child, and the ratios.
// Needs `npm ci` in webrtc-bridge/tests/rtc/wrtc-peer for the reference half.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/async/runtime.h"
#include "base/json/json.h"
#include "library_direct.h"
#include "webrtc_bridge/peer_connection.h"

using namespace zun::libwebrtc;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

double p50(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Runs wrtc-peer/pair.mjs under the loopback-only preload; its figures, or empty.
std::vector<double> reference_runs(int runs) {
  const std::string dir = ZUN_WRTC_PEER_DIR;
  if (!std::filesystem::exists(dir + "/node_modules/@roamhq/wrtc")) {
    std::fprintf(stderr, "reference: npm ci in %s first\n", dir.c_str());
    return {};
  }
  int out[2];
  if (pipe(out) != 0) return {};
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).starts_with("LD_PRELOAD=")) continue;
    env_text.emplace_back(*e);
  }
  env_text.push_back(std::string("LD_PRELOAD=") + ZUN_LOOPBACK_PRELOAD);
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string script = dir + "/pair.mjs";
  std::string count = std::to_string(runs);
  char* argv[] = {const_cast<char*>("node"), script.data(), count.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, "node", &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string reply;
  if (spawned == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) reply.append(buf, static_cast<std::size_t>(n));
    waitpid(pid, nullptr, 0);
  }
  close(out[0]);
  auto value = zun::json::parse(reply);
  const auto* list = value ? value->find("ms") : nullptr;
  std::vector<double> ms;
  if (list && list->as_array()) {
    for (const auto& item : *list->as_array()) {
      if (const auto* f = item.as_float()) ms.push_back(static_cast<double>(*f));
      else if (const auto* u = item.as_unsigned()) ms.push_back(static_cast<double>(*u));
    }
  }
  if (ms.size() != static_cast<std::size_t>(runs)) {
    std::fprintf(stderr, "reference: no figures (%s)\n", reply.c_str());
    return {};
  }
  return ms;
}

// One create_offer -> both Connected for a new pair of our connections; nothing when they
// did not connect within 20 s. The pair is closed, or kept in `keep` when given.
std::optional<double> connect_once(zun::async::Runtime& rt, PeerConnectionFactory& factory,
                                   std::vector<PeerConnection>* keep = nullptr) {
  auto a = factory.create_peer_connection({}).value();
  auto b = factory.create_peer_connection({}).value();
  std::mutex lock;
  std::vector<IceCandidate> to_a, to_b;
  std::atomic<int> connected{0};
  a.set_on_ice_candidate([&](IceCandidate c) {
    std::lock_guard g(lock);
    to_b.push_back(c);
  });
  b.set_on_ice_candidate([&](IceCandidate c) {
    std::lock_guard g(lock);
    to_a.push_back(c);
  });
  auto up = [&](PeerConnectionState s) {
    if (s == PeerConnectionState::Connected) ++connected;
  };
  a.set_on_connection_state_change(up);
  b.set_on_connection_state_change(up);
  (void)a.add_transceiver_for_media(MediaType::Audio, RtpTransceiverDirection::SendRecv);
  auto start = Clock::now();
  auto offer = std::move(rt.block_on(a.create_offer({}))->value());
  auto offer_text = offer.to_string();
  (void)rt.block_on(a.set_local_description(std::move(offer)));
  (void)rt.block_on(b.set_remote_description(SessionDescription::parse(offer_text, SdpType::Offer).value()));
  auto answer = std::move(rt.block_on(b.create_answer({}))->value());
  auto answer_text = answer.to_string();
  (void)rt.block_on(b.set_local_description(std::move(answer)));
  (void)rt.block_on(a.set_remote_description(SessionDescription::parse(answer_text, SdpType::Answer).value()));
  while (connected.load() < 2 && Clock::now() - start < std::chrono::seconds(20)) {
    std::vector<IceCandidate> for_a, for_b;
    {
      std::lock_guard g(lock);
      for_a.swap(to_a);
      for_b.swap(to_b);
    }
    for (auto& c : for_a) (void)rt.block_on(a.add_ice_candidate(c));
    for (auto& c : for_b) (void)rt.block_on(b.add_ice_candidate(c));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // The handlers refer to this frame: they go before it does.
  for (auto* pc : {&a, &b}) {
    pc->set_on_ice_candidate(nullptr);
    pc->set_on_connection_state_change(nullptr);
  }
  if (keep && connected.load() == 2) {
    keep->push_back(std::move(a));
    keep->push_back(std::move(b));
  } else {
    a.close();
    b.close();
  }
  if (connected.load() < 2) return std::nullopt;
  return ms;
}

void print(const char* what, const std::vector<double>& ms) {
  std::printf("%s create_offer -> Connected: p50 %.1f ms (min %.1f, max %.1f, %zu runs)\n", what, p50(ms),
              *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()), ms.size());
}

}  // namespace

int main() {
  constexpr int kRuns = 20;
  zun::async::Runtime rt({.worker_threads = 1, .name = "bench"});
  auto factory = zun::webrtc_bench::loopback_factory();
  // Each pair closes before the next: no SRTP session is left between runs, so the
  // library sets the SRTP library up again in every run.
  std::vector<double> cold;
  for (int run = 0; run < kRuns; ++run) {
    auto ms = connect_once(rt, *factory, nullptr);
    if (!ms) {
      std::fprintf(stderr, "ours: run %d did not connect\n", run);
      return 1;
    }
    cold.push_back(*ms);
  }
  // A connected pair stays up meanwhile, as during a call: the SRTP library stays set up.
  std::vector<PeerConnection> held;
  std::vector<double> warm;
  if (!connect_once(rt, *factory, &held)) return 1;
  for (int run = 0; run < kRuns; ++run) {
    auto ms = connect_once(rt, *factory, nullptr);
    if (!ms) {
      std::fprintf(stderr, "ours: warm run %d did not connect\n", run);
      return 1;
    }
    warm.push_back(*ms);
  }
  for (auto& pc : held) pc.close();
  held.clear();
  factory.reset();

  print("ours<->ours, no other connection alive", cold);
  print("ours<->ours, another pair connected", warm);
  auto ref = reference_runs(kRuns);
  if (ref.empty()) return 1;
  print("reference<->reference", ref);
  std::printf(
      "ratio ours/reference (p50): %.2f with no other connection alive, %.2f with another pair "
      "connected\n",
      p50(cold) / p50(ref), p50(warm) / p50(ref));
  return 0;
}
