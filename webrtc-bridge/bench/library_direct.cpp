#include "library_direct.h"

#include <api/jsep.h>

namespace zun::webrtc_bench {

std::string library_parse_print(const std::string& sdp) {
  webrtc::SdpParseError error;
  auto desc = webrtc::CreateSessionDescription(webrtc::SdpType::kOffer, sdp, &error);
  std::string out;
  if (desc) desc->ToString(&out);
  return out;
}

}  // namespace zun::webrtc_bench
