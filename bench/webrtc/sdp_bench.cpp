// Parse + print of a 6 KB offer: the bridge's SessionDescription against the library's
// calls made directly. Run once; the ratio is what matters.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "library_direct.h"
#include "webrtc_bridge/session.h"

namespace {

// The library's own full offer, grown to 6 KB with host candidates in its first section.
const std::string& offer() {
  static const std::string text = [] {
    std::ifstream in(ZUN_SDP_FIXTURE, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string sdp = s.str();
    auto at = sdp.find("a=mid:0\r\n") + 9;
    for (int port = 50000; sdp.size() < 6144; ++port) {
      auto line = "a=candidate:" + std::to_string(port) + " 1 udp 2122260223 127.0.0.1 " + std::to_string(port) +
                  " typ host generation 0 network-id 1\r\n";
      sdp.insert(at, line);
      at += line.size();
    }
    return sdp;
  }();
  return text;
}

void BridgeParsePrint(benchmark::State& state) {
  const auto& sdp = offer();
  for (auto _ : state) {
    auto desc = zun::libwebrtc::SessionDescription::parse(sdp, zun::libwebrtc::SdpType::Offer);
    auto text = desc->to_string();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sdp.size()));
}

void LibraryParsePrint(benchmark::State& state) {
  const auto& sdp = offer();
  for (auto _ : state) {
    auto text = zun::webrtc_bench::library_parse_print(sdp);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sdp.size()));
}

BENCHMARK(BridgeParsePrint);
BENCHMARK(LibraryParsePrint);

}  // namespace

BENCHMARK_MAIN();
