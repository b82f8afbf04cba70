#pragma once
// For the benchmark only: parse and print a description with the library's calls
// directly, with no bridge type in between.
#include <string>

namespace zun::webrtc_bench {
// Returns the printed text (empty when the text was rejected).
std::string library_parse_print(const std::string& sdp);
}  // namespace zun::webrtc_bench

#include <memory>

namespace zun::libwebrtc {
class PeerConnectionFactory;
}

namespace zun::webrtc_bench {
// A factory whose connections see only 127.0.0.1.
std::shared_ptr<libwebrtc::PeerConnectionFactory> loopback_factory();
}  // namespace zun::webrtc_bench
