/*
 * Wraps libwebrtc session descriptions and ICE candidates for the bridge. It maps the bridge's
 * SdpType to and from the library's by index, and it turns library parse failures into
 * SdpParseError values. A description owns its native object alone. IceCandidate copies share one
 * native holder, and its candidate pointer may be empty, so every candidate accessor checks it.
 * Text leaving the library passes through to_valid_utf8. The second namespace turns library
 * RTCError values into bridge records and implements the create-SDP and set-description observers,
 * each of which completes its stored context at most once.
 */
#include <fmt/format.h>

#include "native.h"

namespace zun::libwebrtc {

namespace {

// Both tables are indexed by the SdpType value, so their order (offer 0, pranswer 1, answer 2,
// rollback 3) must match the enum and the library numbering that parse casts to.
constexpr std::string_view kTypeTexts[] = {"offer", "pranswer", "answer", "rollback"};
constexpr std::string_view kTypeNames[] = {"Offer", "PrAnswer", "Answer", "Rollback"};

std::unexpected<SdpParseError> parse_failure(const webrtc::SdpParseError& error) {
  // Through the bridge's error text, the one form in which parse failures leave it.
  return std::unexpected(decode_sdp_parse_error_text(duzerev_ffi::sdp_parse_error_text(error.line, error.description)));
}

}  // namespace

// Masking with 3 keeps the index inside the four-entry tables: a value of 5 reads entry 1,
// "pranswer", instead of reading past the end.
std::string_view to_string(SdpType type) { return kTypeTexts[static_cast<int>(type) & 3]; }
std::string_view debug_name(SdpType type) { return kTypeNames[static_cast<int>(type) & 3]; }

// Matching is exact and case-sensitive: "answer" gives Answer, while "Answer" or " answer" fail
// with "invalid SdpType".
Result<SdpType, TextError> parse_sdp_type(std::string_view text) {
  for (int i = 0; i < 4; ++i) {
    if (text == kTypeTexts[i]) return static_cast<SdpType>(i);
  }
  return fail("invalid SdpType");
}

SessionDescription::SessionDescription(std::unique_ptr<Native> native) : native_(std::move(native)) {}
SessionDescription::SessionDescription(SessionDescription&&) noexcept = default;
SessionDescription& SessionDescription::operator=(SessionDescription&&) noexcept = default;
SessionDescription::~SessionDescription() = default;
// Callable only on an rvalue; it moves the native holder out and leaves this object without one.
std::unique_ptr<SessionDescription::Native> SessionDescription::release() && { return std::move(native_); }

SessionDescription wrap(std::unique_ptr<webrtc::SessionDescriptionInterface> desc) {
  return SessionDescription(std::make_unique<SessionDescription::Native>(SessionDescription::Native{std::move(desc)}));
}

// Candidates share their holder, so every copy of an IceCandidate sees the same native candidate,
// including after it has been taken out of the holder.
IceCandidate wrap(std::unique_ptr<webrtc::IceCandidateInterface> candidate) {
  return IceCandidate(std::make_shared<IceCandidate::Native>(IceCandidate::Native{std::move(candidate)}));
}

Result<SessionDescription, SdpParseError> SessionDescription::parse(std::string_view sdp, SdpType type) {
  webrtc::SdpParseError error;
  // The cast relies on the bridge's SdpType using the library's numbering; when the library
  // returns null it has filled error.
  auto desc = webrtc::CreateSessionDescription(static_cast<webrtc::SdpType>(type), std::string(sdp), &error);
  if (!desc) return parse_failure(error);
  return wrap(std::move(desc));
}

Result<SdpType, RtcError> SessionDescription::sdp_type() const {
  auto value = static_cast<int>(native_->desc->GetType());
  // A library value outside 0..3 becomes an Internal RtcError rather than an out-of-range SdpType.
  if (value < 0 || value > 3) return std::unexpected(RtcError{RtcErrorType::Internal, "unknown SdpType"});
  return static_cast<SdpType>(value);
}

std::string SessionDescription::to_string() const {
  std::string out;
  native_->desc->ToString(&out);
  // Invalid UTF-8 in the printed SDP is replaced by U+FFFD, so callers get valid text.
  return duzerev_ffi::to_valid_utf8(out);
}

// The clone is a separate native object, so later negotiation on the connection leaves it
// unchanged.
SessionDescription SessionDescription::clone() const { return wrap(native_->desc->Clone()); }

std::string SessionDescription::debug_string() const {
  auto type = sdp_type();
  // Doubled braces print literally in fmt; a type that fails to map prints as "Unknown".
  return fmt::format("SessionDescription {{ sdp_type: {} }}", type ? debug_name(*type) : std::string_view("Unknown"));
}

IceCandidate::IceCandidate(std::shared_ptr<Native> native) : native_(std::move(native)) {}

Result<IceCandidate, SdpParseError> IceCandidate::parse(std::string_view sdp_mid, std::int32_t sdp_mline_index,
                                                        std::string_view sdp) {
  webrtc::SdpParseError error;
  std::unique_ptr<webrtc::IceCandidateInterface> candidate(
      webrtc::CreateIceCandidate(std::string(sdp_mid), sdp_mline_index, std::string(sdp), &error));
  if (!candidate) return parse_failure(error);
  return wrap(std::move(candidate));
}

// An empty holder, such as one whose candidate was handed to a connection, reads as "" here, -1
// for the m-line index and "" for the candidate text.
std::string IceCandidate::sdp_mid() const { return native_->candidate ? native_->candidate->sdp_mid() : std::string(); }

std::int32_t IceCandidate::sdp_mline_index() const {
  return native_->candidate ? native_->candidate->sdp_mline_index() : -1;
}

std::string IceCandidate::candidate() const {
  std::string out;
  if (native_->candidate) native_->candidate->ToString(&out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return duzerev_ffi::to_valid_utf8(out);
}

std::string IceCandidate::debug_string() const {
  return fmt::format("IceCandidate {{ candidate: \"{}\" }}", candidate());
}

}  // namespace zun::libwebrtc

namespace zun::duzerev_ffi {

// Copies the type, message, detail and optional SCTP cause into the record, with a cause of 0 and
// a cleared flag when there is none, then replaces numbers the bridge does not know.
RtcError to_record(const webrtc::RTCError& error) {
  auto type = static_cast<int>(error.type());
  auto detail = static_cast<int>(error.error_detail());
  auto cause = error.sctp_cause_code();
  RtcError out{.error_type = type,
               .message = error.message(),
               .error_detail = detail,
               .has_sctp_cause_code = cause.has_value(),
               .sctp_cause_code = cause.value_or(0)};
  // A type outside 0..11 becomes 10 and a detail outside 0..7 becomes 0, so a record only carries
  // numbers in those ranges.
  if (type < 0 || type > 11) out.error_type = 10;
  if (detail < 0 || detail > 7) out.error_detail = 0;
  return out;
}

void NativeCreateSdpObserver::OnSuccess(webrtc::SessionDescriptionInterface* desc) {
  // The library hands over ownership.
  auto owned = std::unique_ptr<webrtc::SessionDescriptionInterface>(desc);
  // Moving the context out makes completion happen at most once; a repeated or late callback finds
  // it empty and returns.
  auto context = std::move(context_);
  if (!context) return;
  CreateSdpResult result = libwebrtc::wrap(std::move(owned));
  context->complete("create_sdp::on_success", std::move(result));
}

void NativeCreateSdpObserver::OnFailure(webrtc::RTCError error) {
  auto context = std::move(context_);
  if (!context) return;
  // A failure completes the same context with the converted error in place of a description.
  CreateSdpResult result = std::unexpected(to_record(error));
  context->complete("create_sdp::on_error", std::move(result));
}

void NativeSetLocalSdpObserver::OnSetLocalDescriptionComplete(webrtc::RTCError error) {
  auto context = std::move(context_);
  // Success and failure both arrive here; a successful call becomes a record whose type is 0.
  if (context) context->complete("set_local_description::on_complete", to_record(error));
}

void NativeSetRemoteSdpObserver::OnSetRemoteDescriptionComplete(webrtc::RTCError error) {
  auto context = std::move(context_);
  if (context) context->complete("set_remote_description::on_complete", to_record(error));
}

}  // namespace zun::duzerev_ffi
