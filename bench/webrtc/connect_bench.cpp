// create_offer -> Connected for two of our connections on loopback; p50 of 20 runs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "base/async/runtime.h"
#include "library_direct.h"
#include "webrtc_bridge/peer_connection.h"

using namespace zun::libwebrtc;
using Clock = std::chrono::steady_clock;

int main() {
  // A single worker thread drives the async calls. Each block_on finishes one signaling step
  // before the next one starts.
  zun::async::Runtime rt({.worker_threads = 1, .name = "bench"});
  auto factory = zun::webrtc_bench::loopback_factory();
  std::vector<double> ms;
  for (int run = 0; run < 20; ++run) {
    auto a = factory->create_peer_connection({}).value();
    auto b = factory->create_peer_connection({}).value();
    std::mutex lock;
    // Each peer's candidates are queued for the other side under the lock, because the callbacks
    // may run off the main thread. The polling loop below delivers them.
    std::vector<IceCandidate> to_a, to_b;
    // Counts how many of the two peers have reached Connected; the loop waits until it is 2.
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
    // Timing starts before create_offer, so each sample covers the whole offer/answer exchange
    // plus ICE.
    auto start = Clock::now();
    auto offer = std::move(rt.block_on(a.create_offer({}))->value());
    auto offer_text = offer.to_string();
    (void)rt.block_on(a.set_local_description(std::move(offer)));
    (void)rt.block_on(b.set_remote_description(SessionDescription::parse(offer_text, SdpType::Offer).value()));
    auto answer = std::move(rt.block_on(b.create_answer({}))->value());
    auto answer_text = answer.to_string();
    (void)rt.block_on(b.set_local_description(std::move(answer)));
    (void)rt.block_on(a.set_remote_description(SessionDescription::parse(answer_text, SdpType::Answer).value()));
    // Polls every 1 ms and swaps the queues out under the lock, so add_ice_candidate runs without
    // holding it. After 20 s the loop gives up, and that run still records its elapsed time.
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
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    a.close();
    b.close();
  }
  // With 20 sorted samples, ms[10] is the upper of the two middle values.
  std::sort(ms.begin(), ms.end());
  std::printf("ours<->ours create_offer -> Connected: p50 %.1f ms (min %.1f, max %.1f, 20 runs)\n", ms[ms.size() / 2],
              ms.front(), ms.back());
  factory.reset();
  return 0;
}
