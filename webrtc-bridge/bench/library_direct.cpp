/*
 * Two benchmark helpers that call the library directly: one parses an SDP offer and prints it
 * back, the other builds a factory whose only network interface is the loopback address.
 */
#include "library_direct.h"

#include <api/jsep.h>

namespace zun::webrtc_bench {

std::string library_parse_print(const std::string& sdp) {
  webrtc::SdpParseError error;
  auto desc = webrtc::CreateSessionDescription(webrtc::SdpType::kOffer, sdp, &error);
  std::string out;
  // A rejected text leaves desc null, so the result stays empty.
  if (desc) desc->ToString(&out);
  return out;
}

}  // namespace zun::webrtc_bench

#include <rtc_base/fake_network.h>

#include "native.h"

namespace zun::webrtc_bench {
std::shared_ptr<libwebrtc::PeerConnectionFactory> loopback_factory() {
  auto network = std::make_unique<rtc::FakeNetworkManager>();
  network->AddInterface(rtc::SocketAddress("127.0.0.1", 0));
  return libwebrtc::create_factory_with_network(false, false, std::move(network));
}
}  // namespace zun::webrtc_bench
