/*
 * Exercises the SDP wrapper layer: SdpType text conversion, SessionDescription parse, print, clone
 * and debug output, IceCandidate parsing, and the native observers that carry asynchronous SDP
 * outcomes. Parse results are expected-like values, and failures must render as "Failed to parse
 * sdp: …". Fixture files from the directory in ZUN_RTC_SDP_FIXTURES are split by file-name prefix
 * into exact round-trip checks and looser fixed-point checks. The observer tests fix the contract
 * between a context's completion and release callbacks: each context ends in exactly one of them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "native.h"
#include "webrtc_bridge/session.h"

namespace {

using namespace zun::libwebrtc;
using zun::duzerev_ffi::CreateSdpContext;
using zun::duzerev_ffi::CreateSdpResult;
using zun::duzerev_ffi::NativeCreateSdpObserver;
using zun::duzerev_ffi::NativeSetLocalSdpObserver;
using zun::duzerev_ffi::NativeSetRemoteSdpObserver;
using zun::duzerev_ffi::SetSdpContext;
using NativeError = zun::duzerev_ffi::RtcError;

// A minimal single-section audio offer with CRLF line endings; later tests edit copies of it to
// break one line at a time.
const std::string kAudioOffer =
    "v=0\r\n"
    "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0\r\n"
    "a=msid-semantic: WMS\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:abcd\r\n"
    "a=ice-pwd:aaaaaaaaaaaaaaaaaaaaaaaa\r\n"
    "a=fingerprint:sha-256 "
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n"
    "a=setup:actpass\r\n"
    "a=mid:0\r\n"
    "a=sendrecv\r\n"
    "a=rtcp-mux\r\n"
    "a=rtpmap:111 opus/48000/2\r\n";

std::filesystem::path fixtures() { return ZUN_RTC_SDP_FIXTURES; }

// Binary mode keeps "\r\n" intact, so byte-equality comparisons see the file's exact line endings;
// an unreadable file yields an empty string.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SdpType, TextsParseBackAndStrangersFail) {
  // Each of the four types must survive to_string followed by parse_sdp_type.
  for (auto type : {SdpType::Offer, SdpType::PrAnswer, SdpType::Answer, SdpType::Rollback}) {
    auto parsed = parse_sdp_type(to_string(type));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, type);
  }
  EXPECT_EQ(to_string(SdpType::PrAnswer), "pranswer");
  EXPECT_EQ(debug_name(SdpType::PrAnswer), "PrAnswer");
  // Parsing is an exact, case-sensitive match: wrong case, surrounding whitespace, a trailing
  // newline, an extra suffix and the empty string all fail with the same error text.
  for (const char* bad : {"Offer", " offer", "offer ", "", "answer\n", "rollbackx"}) {
    auto parsed = parse_sdp_type(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_EQ(parsed.error().to_string(), "invalid SdpType");
  }
}

TEST(SessionDescriptionTest, ParsePrintCloneAndDebug) {
  auto desc = SessionDescription::parse(kAudioOffer, SdpType::Offer);
  ASSERT_TRUE(desc.has_value()) << desc.error().to_string();
  EXPECT_EQ(desc->sdp_type().value(), SdpType::Offer);
  auto text = desc->to_string();
  EXPECT_NE(text.find("a=rtpmap:111 opus/48000/2\r\n"), std::string::npos);
  // Printed back, it re-parses to the same description.
  auto again = SessionDescription::parse(text, SdpType::Offer);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->to_string(), text);

  // The clone must be independent: moving out of desc and resetting the copy each leave the other
  // object's text unchanged.
  std::optional<SessionDescription> copy = desc->clone();
  EXPECT_EQ(copy->to_string(), text);
  auto moved = std::move(*desc);
  EXPECT_EQ(copy->to_string(), text);
  copy.reset();
  EXPECT_EQ(moved.to_string(), text);
  // The debug form shows only the type, not the SDP body.
  EXPECT_EQ(moved.debug_string(), "SessionDescription { sdp_type: Offer }");

  // The same text parses as an Answer, so the type comes from the argument, not from the SDP body.
  auto answer = SessionDescription::parse(kAudioOffer, SdpType::Answer);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->sdp_type().value(), SdpType::Answer);
}

TEST(SessionDescriptionTest, BrokenLineGivesParseErrorNamingIt) {
  struct Row {
    std::string sdp;
    std::string line_part;
  };
  // Replaces the first occurrence only; from must be present, since find returning npos would make
  // replace throw std::out_of_range.
  auto with = [](std::string_view from, std::string_view to) {
    std::string s = kAudioOffer;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // The last three rows have an empty line_part, and find("") always returns 0, so they only
  // require a failure with a non-empty description.
  const Row rows[] = {
      {with("a=rtpmap:111 opus/48000/2", "a=rtpmap:abc opus/48000/2"), "a=rtpmap:abc"},
      {with("m=audio 9 UDP", "m=audio x UDP"), "m=audio x"},
      {with("s=-\r\n", ""), ""},
      {"garbage", ""},
      {"", ""},
  };
  for (const auto& row : rows) {
    auto parsed = SessionDescription::parse(row.sdp, SdpType::Offer);
    ASSERT_FALSE(parsed.has_value()) << row.sdp;
    EXPECT_NE(parsed.error().line.find(row.line_part), std::string::npos) << parsed.error().line;
    EXPECT_FALSE(parsed.error().description.empty());
    EXPECT_TRUE(parsed.error().to_string().starts_with("Failed to parse sdp: "));
  }
}

TEST(IceCandidateTest, CandidateTable) {
  struct Row {
    std::string mid;
    int index;
    std::string text;
    bool ok;
    std::string_view type_word;
  };
  // Each accepted row's type_word is a substring expected in the printed candidate, such as
  // "tcptype active" or "::1". The rejected rows lack the port, the type value or most fields, use
  // an unknown type, or are not candidate text at all.
  const Row rows[] = {
      {"0", 0, "candidate:1 1 udp 2122260223 127.0.0.1 54321 typ host generation 0", true, "host"},
      {"0", 0, "candidate:2 1 udp 1686052607 203.0.113.5 40000 typ srflx raddr 192.168.1.2 rport 54321", true, "srflx"},
      {"1", 1, "candidate:3 1 udp 41885439 198.51.100.7 3478 typ relay raddr 203.0.113.5 rport 40000", true, "relay"},
      {"0", 0, "candidate:4 1 tcp 1518280447 127.0.0.1 9 typ host tcptype active", true, "tcptype active"},
      {"0", 0, "candidate:5 1 udp 2122262783 ::1 50000 typ host", true, "::1"},
      {"0", 0, "a=candidate:6 1 udp 2122260223 127.0.0.1 54321 typ host", true, "host"},
      {"", 0, "candidate:7 1 udp 2122260223 127.0.0.1 5000 typ host", true, "host"},
      {"0", 0, "candidate:1 1 udp 2122260223 127.0.0.1 typ host", false, ""},
      {"0", 0, "candidate:1 1 udp 2122260223 127.0.0.1 54321 typ", false, ""},
      {"0", 0, "candidate:1 1 udp", false, ""},
      {"0", 0, "candidate:1 1 udp 2122260223 127.0.0.1 54321 typ bogus", false, ""},
      {"0", 0, "", false, ""},
      {"0", 0, "hello", false, ""},
  };
  for (const auto& row : rows) {
    auto parsed = IceCandidate::parse(row.mid, row.index, row.text);
    ASSERT_EQ(parsed.has_value(), row.ok) << row.text;
    if (!row.ok) {
      EXPECT_TRUE(parsed.error().to_string().starts_with("Failed to parse sdp: ")) << row.text;
      continue;
    }
    EXPECT_EQ(parsed->sdp_mid(), row.mid);
    EXPECT_EQ(parsed->sdp_mline_index(), row.index);
    auto text = parsed->candidate();
    // Even input given with an "a=" prefix must print starting with "candidate:".
    EXPECT_TRUE(text.starts_with("candidate:")) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(text.find(row.type_word), std::string::npos) << text;
    // Printed text must re-parse and print identically, so candidate() is a fixed point.
    auto again = IceCandidate::parse(row.mid, row.index, text);
    ASSERT_TRUE(again.has_value()) << text;
    EXPECT_EQ(again->candidate(), text);
    EXPECT_EQ(parsed->debug_string(), "IceCandidate { candidate: \"" + text + "\" }");
  }
}

TEST(IceCandidateTest, ConsumedCandidateReadsEmpty) {
  auto parsed = IceCandidate::parse("0", 0, "candidate:1 1 udp 2122260223 127.0.0.1 54321 typ host");
  ASSERT_TRUE(parsed.has_value());
  // After the native candidate pointer is moved out, both accessors are expected to return empty
  // strings, even sdp_mid although "0" was given.
  auto taken = std::move(parsed->native()->candidate);
  EXPECT_NE(taken, nullptr);
  EXPECT_EQ(parsed->candidate(), "");
  EXPECT_EQ(parsed->sdp_mid(), "");
}

// Fixtures written by this library: printed back they are byte-equal.
TEST(SessionDescriptionTest, LibraryFixturesRoundTripByteEqual) {
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fixtures())) {
    auto name = entry.path().filename().string();
    // Files whose names start with "libwebrtc-" get the strict byte-equality check; all other
    // names are skipped here.
    if (!name.starts_with("libwebrtc-")) continue;
    // Any file name containing "answer" parses as an Answer; every other name parses as an Offer.
    auto type = name.find("answer") != std::string::npos ? SdpType::Answer : SdpType::Offer;
    auto text = read(entry.path());
    auto parsed = SessionDescription::parse(text, type);
    ASSERT_TRUE(parsed.has_value()) << name << ": " << parsed.error().to_string();
    EXPECT_EQ(parsed->to_string(), text) << name;
    ++seen;
  }
  // A minimum count keeps a missing or wrong fixture directory from passing with no files checked.
  EXPECT_GE(seen, 4);
}

// Written by another libwebrtc peer: printed back, the text re-parses to the same
// description (a fixed point), and the lines that carry meaning all survive.
TEST(SessionDescriptionTest, OtherPeerFixturesKeepTheirMeaning) {
  // Line prefixes whose lines must appear verbatim in the printed output; other lines may be
  // reordered or dropped.
  static constexpr std::string_view kKept[] = {
      "m=",           "a=mid:",     "a=rtpmap:",      "a=rid:",       "a=simulcast:",   "a=sctp-port:",
      "a=ice-ufrag:", "a=ice-pwd:", "a=fingerprint:", "a=setup:",     "a=group:BUNDLE", "a=extmap:",
      "a=fmtp:",      "a=sendonly", "a=sendrecv",     "a=ssrc-group:"};
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fixtures())) {
    auto name = entry.path().filename().string();
    if (!name.starts_with("wrtc-")) continue;
    auto type = name.find("answer") != std::string::npos ? SdpType::Answer : SdpType::Offer;
    auto text = read(entry.path());
    auto parsed = SessionDescription::parse(text, type);
    ASSERT_TRUE(parsed.has_value()) << name << ": " << parsed.error().to_string();
    auto printed = parsed->to_string();
    auto again = SessionDescription::parse(printed, type);
    ASSERT_TRUE(again.has_value()) << name;
    // The printed text need not equal the input, but printing its parse must reproduce it exactly.
    EXPECT_EQ(again->to_string(), printed) << name;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      // getline splits on "\n" only, so a trailing "\r" is removed before the line is searched for
      // with an explicit "\r\n" appended.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      for (auto key : kKept) {
        if (line.starts_with(key)) {
          EXPECT_NE(printed.find(line + "\r\n"), std::string::npos) << name << ": " << line;
        }
      }
    }
    ++seen;
  }
  // As above, at least six such fixtures must be found for the test to count.
  EXPECT_GE(seen, 6);
}

// Observer contract: one outcome, or the context's release exactly once.
TEST(SdpObservers, AbandonedObserverReleasesContextOnceAndCallsNothing) {
  // Each observer below is destroyed without receiving an outcome, so each must run only its
  // context's release callback, giving 0 and 3.
  int completed = 0, released = 0;
  {
    auto observer = rtc::make_ref_counted<NativeCreateSdpObserver>(
        CreateSdpContext([&](CreateSdpResult) { ++completed; }, [&] { ++released; }));
  }
  {
    auto observer = rtc::make_ref_counted<NativeSetLocalSdpObserver>(
        SetSdpContext([&](NativeError) { ++completed; }, [&] { ++released; }));
  }
  {
    auto observer = rtc::make_ref_counted<NativeSetRemoteSdpObserver>(
        SetSdpContext([&](NativeError) { ++completed; }, [&] { ++released; }));
  }
  EXPECT_EQ(completed, 0);
  EXPECT_EQ(released, 3);
}

TEST(SdpObservers, OutcomesReachTheCompletionOnce) {
  int released = 0;
  std::optional<CreateSdpResult> got;
  {
    auto observer = rtc::make_ref_counted<NativeCreateSdpObserver>(
        CreateSdpContext([&](CreateSdpResult r) { got = std::move(r); }, [&] { ++released; }));
    auto desc = SessionDescription::parse(kAudioOffer, SdpType::Offer);
    // The wrapper gives up its native description as a raw pointer, and OnSuccess takes ownership
    // of it as in the native observer API.
    observer->OnSuccess(std::move(*desc).release()->desc.release());
    // A second report finds no context.
    observer->OnFailure(webrtc::RTCError(webrtc::RTCErrorType::INTERNAL_ERROR, "late"));
  }
  ASSERT_TRUE(got.has_value());
  // Had the late failure reached the completion, got would hold an error and this check would
  // fail.
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->sdp_type().value(), SdpType::Offer);
  // A delivered outcome consumes the context, so release is never called for it.
  EXPECT_EQ(released, 0);

  std::optional<NativeError> error;
  {
    auto observer = rtc::make_ref_counted<NativeSetRemoteSdpObserver>(
        SetSdpContext([&](NativeError e) { error = e; }, [&] { ++released; }));
    webrtc::RTCError e(webrtc::RTCErrorType::INVALID_STATE, "wrong state");
    // The SCTP cause code must be carried into the record along with its presence flag.
    e.set_sctp_cause_code(0x1234);
    observer->OnSetRemoteDescriptionComplete(std::move(e));
  }
  ASSERT_TRUE(error.has_value());
  // The record stores the error type as a plain number, 6 here for INVALID_STATE.
  EXPECT_EQ(error->error_type, 6);
  EXPECT_EQ(error->message, "wrong state");
  EXPECT_TRUE(error->has_sctp_cause_code);
  EXPECT_EQ(error->sctp_cause_code, 0x1234);
  EXPECT_EQ(released, 0);

  // A native enumeration value out of range is an internal error, never an abort.
  std::optional<NativeError> odd;
  {
    auto observer = rtc::make_ref_counted<NativeSetLocalSdpObserver>(
        SetSdpContext([&](NativeError e) { odd = e; }, [&] { ++released; }));
    // Both the error type and the detail are outside their native enumerations.
    webrtc::RTCError e(static_cast<webrtc::RTCErrorType>(99), "odd");
    e.set_error_detail(static_cast<webrtc::RTCErrorDetailType>(42));
    observer->OnSetLocalDescriptionComplete(std::move(e));
  }
  ASSERT_TRUE(odd.has_value());
  // The unknown type is recorded as 10 and the unknown detail as 0, and converting the record back
  // yields RtcErrorType::Internal.
  EXPECT_EQ(odd->error_type, 10);
  EXPECT_EQ(odd->error_detail, 0);
  EXPECT_EQ(zun::libwebrtc::rtc_error_from_record(*odd).error_type, zun::libwebrtc::RtcErrorType::Internal);
}

TEST(SdpObservers, UnclaimedDescriptionIsFreedAndThrowingCallbackIsContained) {
  int completed = 0;
  {
    auto observer = rtc::make_ref_counted<NativeCreateSdpObserver>(CreateSdpContext(
        [&](CreateSdpResult) {
          ++completed;
          // The exception must not escape OnSuccess: gtest would report it as a failure of this
          // test body.
          throw std::runtime_error("handler failed");
        },
        [] {}));
    auto desc = SessionDescription::parse(kAudioOffer, SdpType::Offer);
    observer->OnSuccess(std::move(*desc).release()->desc.release());
  }
  // The completion ran once, despite throwing.
  EXPECT_EQ(completed, 1);
}

}  // namespace
