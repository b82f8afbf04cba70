/*
 * Drives library-level peer connections through the PeerPair helper and checks how the bridge's
 * parsing, logging and runtime behave around them. add_media gives the offering side audio, video,
 * simulcast video or a data channel. Each offer is printed, parsed by the bridge and printed again
 * to check byte equality, and can be saved as a fixture. One test routes native logging into a
 * captured sink and searches it for every ICE password and the TURN secret. Another repeats set-up
 * and tear-down to check that no runtime stays alive.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

#include "peer_pair.h"

namespace {

using namespace rtc_test;
using zun::libwebrtc::SdpType;

// Collects the value of every a=ice-pwd line in the text.
std::vector<std::string> ice_passwords(const std::string& sdp) {
  std::vector<std::string> out;
  std::regex re("a=ice-pwd:([^\r\n]+)");
  for (std::sregex_iterator it(sdp.begin(), sdp.end(), re), end; it != end; ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

// ZUN_WRITE_SDP_FIXTURES=<dir> keeps the generated descriptions as fixtures.
void keep(const std::string& name, const std::string& sdp) {
  const char* dir = std::getenv("ZUN_WRITE_SDP_FIXTURES");
  if (!dir) return;
  // Writes the text unchanged in binary mode, so CRLF line ends stay intact.
  std::ofstream(std::filesystem::path(dir) / name, std::ios::binary) << sdp;
}

// "all" adds audio, video and a data channel, while "simulcast" adds only a send-only video with
// three layers. A failed ASSERT here returns from this helper only.
void add_media(webrtc::PeerConnectionInterface& pc, std::string_view what) {
  if (what == "audio" || what == "all") {
    ASSERT_TRUE(pc.AddTransceiver(cricket::MEDIA_TYPE_AUDIO).ok());
  }
  if (what == "video" || what == "all") {
    ASSERT_TRUE(pc.AddTransceiver(cricket::MEDIA_TYPE_VIDEO).ok());
  }
  if (what == "simulcast") {
    webrtc::RtpTransceiverInit init;
    init.direction = webrtc::RtpTransceiverDirection::kSendOnly;
    for (const char* rid : {"q", "h", "f"}) {
      webrtc::RtpEncodingParameters encoding;
      // The rids q, h and f must come back in the offer as "a=simulcast:send q;h;f".
      encoding.rid = rid;
      init.send_encodings.push_back(encoding);
    }
    ASSERT_TRUE(pc.AddTransceiver(cricket::MEDIA_TYPE_VIDEO, init).ok());
  }
  if (what == "data" || what == "all") {
    ASSERT_TRUE(pc.CreateDataChannelOrError("chat", nullptr).ok());
  }
}

TEST(LibraryDescriptions, OwnOffersPrintBackByteEqual) {
  for (std::string what : {"audio", "video", "data", "simulcast", "all"}) {
    PeerPair pair;
    ASSERT_TRUE(pair.a.pc);
    add_media(*pair.a.pc, what);
    auto offer = PeerPair::create(*pair.a.pc, true);
    ASSERT_TRUE(offer.has_value()) << what;
    auto text = offer->to_string();
    if (what == "simulcast") {
      EXPECT_NE(text.find("a=simulcast:send q;h;f"), std::string::npos) << text;
    }
    if (what == "data") {
      EXPECT_NE(text.find("m=application"), std::string::npos);
    }
    auto parsed = zun::libwebrtc::SessionDescription::parse(text, SdpType::Offer);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().to_string();
    // The bridge's parse and print must not change a single byte of the library's own offer.
    EXPECT_EQ(parsed->to_string(), text) << what;
    keep("libwebrtc-" + what + "-offer.sdp", text);
  }
}

TEST(Negotiation, FullNegotiationLogNeverShowsIcePasswordsOrTurnCredentials) {
  auto logger = zun::log::logger("libwebrtc");
  std::ostringstream captured;
  auto capture = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  logger->sinks().push_back(capture);
  auto old_level = logger->level();
  // Debug level lets native lines through; the old level is restored afterwards.
  logger->set_level(spdlog::level::debug);

  std::string offer, answer;
  {
    // The block ends the pair's life before the flush, so its shutdown lines are captured too.
    PeerPair pair("TurnSecret0123");
    ASSERT_TRUE(pair.a.pc && pair.b.pc);
    add_media(*pair.a.pc, "all");
    std::tie(offer, answer) = pair.negotiate();
    ASSERT_FALSE(answer.empty());
    EXPECT_TRUE(pair.connect(std::chrono::seconds(30)));
    keep("libwebrtc-all-answer.sdp", answer);
    // An answer of ours also prints back byte-equal.
    auto parsed = zun::libwebrtc::SessionDescription::parse(answer, SdpType::Answer);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->to_string(), answer);
  }
  logger->flush();
  logger->set_level(old_level);
  // Removes the capture sink, the last one added.
  logger->sinks().pop_back();

  auto log = captured.str();
  EXPECT_GT(log.size(), 1000u) << "native lines should have been forwarded";
  auto passwords = ice_passwords(offer);
  auto more = ice_passwords(answer);
  passwords.insert(passwords.end(), more.begin(), more.end());
  ASSERT_FALSE(passwords.empty());
  // The TURN password handed to the pair is searched for like the ICE passwords.
  passwords.push_back("TurnSecret0123");
  for (const auto& pwd : passwords) {
    auto at = log.find(pwd);
    EXPECT_EQ(at, std::string::npos) << "ICE password in the native log: "
                                     << log.substr(at == std::string::npos ? 0 : at - std::min<std::size_t>(at, 200),
                                                   300);
  }
}

}  // namespace

namespace {

// Close every connection, release every proxy and the factory, then stop the threads:
// in that order, repeated set-ups and tear-downs never hang.
TEST(Negotiation, RepeatedSetUpAndTearDownInShutdownOrder) {
  for (int cycle = 0; cycle < 20; ++cycle) {
    PeerPair pair;
    ASSERT_TRUE(pair.a.pc && pair.b.pc);
    ASSERT_TRUE(pair.a.pc->CreateDataChannelOrError("c", nullptr).ok());
    auto [offer, answer] = pair.negotiate();
    ASSERT_FALSE(answer.empty()) << cycle;
  }
  // After twenty pairs, no runtime may remain alive.
  EXPECT_EQ(RtcRuntime::live_count(), 0);
}

}  // namespace
