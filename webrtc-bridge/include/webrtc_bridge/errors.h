#pragma once
// Error values of the WebRTC layer and the two texts in which native failures leave
// the bridge: the RtcError text and the SDP parse error text. No libwebrtc here.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace zun::duzerev_ffi {

// A native WebRTC error as it leaves the bridge. error_type and error_detail keep the
// library's numbering (0 = none).
struct RtcError {
  std::int32_t error_type = 0;
  std::string message;
  std::int32_t error_detail = 0;
  bool has_sctp_cause_code = false;
  std::uint16_t sctp_cause_code = 0;

  friend bool operator==(const RtcError&, const RtcError&) = default;
};

// Fixed-width text: type (8 hex), detail (8 hex), cause flag (2), cause (4), message.
// An empty message stays empty (22 characters in all).
std::string rtc_error_text(const RtcError& error);

// Reads an RtcError text back. Anything malformed gives type 0 and the whole text as the
// message; out-of-range type or detail become 0, the flag holds only for 1.
RtcError decode_rtc_error_text(std::string_view text);

// Length of line (8 hex) + line + description.
std::string sdp_parse_error_text(std::string_view line, std::string_view description);

// Thrown inside the bridge only; caught at its edge and turned into an error value.
class OwnedError : public std::exception {
 public:
  explicit OwnedError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Invalid UTF-8 sequences replaced by U+FFFD (one per maximal invalid subpart).
std::string to_valid_utf8(std::string_view text);

}  // namespace zun::duzerev_ffi

namespace zun::libwebrtc {

enum class RtcErrorType : std::uint8_t { Internal = 0, InvalidSdp = 1, InvalidState = 2 };

std::string_view to_string(RtcErrorType type);

struct RtcError {
  RtcErrorType error_type = RtcErrorType::Internal;
  std::string message;

  // "an RtcError occurred: Internal - message"
  std::string to_string() const;
  friend bool operator==(const RtcError&, const RtcError&) = default;
};

// Type 6 (invalid state) is InvalidState, everything else Internal.
RtcError rtc_error_from_record(const duzerev_ffi::RtcError& record);
inline RtcError rtc_error_from_text(std::string_view text) {
  return rtc_error_from_record(duzerev_ffi::decode_rtc_error_text(text));
}

struct SdpParseError {
  std::string line;
  std::string description;

  // "Failed to parse sdp: line - description"
  std::string to_string() const;
  friend bool operator==(const SdpParseError&, const SdpParseError&) = default;
};

// Reads the SDP parse error text. A text too short for its length field, with a bad
// length or with the length past the end keeps the whole text as the description.
SdpParseError decode_sdp_parse_error_text(std::string_view text);

}  // namespace zun::libwebrtc
