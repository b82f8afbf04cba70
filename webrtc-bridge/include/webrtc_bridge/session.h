#pragma once
// Session descriptions (SDP offers and answers) and ICE candidates over the library's
// own parser and writer. Remote text never aborts: a rejected text is an SdpParseError.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "webrtc_bridge/errors.h"

namespace zun::libwebrtc {

// Numbered like the library's description types.
enum class SdpType : std::uint8_t { Offer = 0, PrAnswer = 1, Answer = 2, Rollback = 3 };

// "offer", "pranswer", "answer", "rollback"
std::string_view to_string(SdpType type);
// "Offer", "PrAnswer", "Answer", "Rollback"
std::string_view debug_name(SdpType type);
// Exact, case-sensitive; anything else fails with "invalid SdpType".
Result<SdpType, TextError> parse_sdp_type(std::string_view text);

class SessionDescription {
 public:
  struct Native;  // owns the library's description; defined inside the bridge

  static Result<SessionDescription, SdpParseError> parse(std::string_view sdp, SdpType type);

  explicit SessionDescription(std::unique_ptr<Native> native);
  SessionDescription(SessionDescription&&) noexcept;
  SessionDescription& operator=(SessionDescription&&) noexcept;
  ~SessionDescription();

  // A type outside the four known ones is an Internal error, never an abort.
  Result<SdpType, RtcError> sdp_type() const;
  // The SDP as the library writes it; invalid UTF-8 replaced by U+FFFD.
  std::string to_string() const;
  // An independent copy.
  SessionDescription clone() const;
  // SessionDescription { sdp_type: Offer }
  std::string debug_string() const;

  Native& native() const { return *native_; }
  std::unique_ptr<Native> release() &&;

 private:
  std::unique_ptr<Native> native_;
};

class IceCandidate {
 public:
  struct Native;

  // The text is passed to the library's parser as it is; no checks of our own.
  static Result<IceCandidate, SdpParseError> parse(std::string_view sdp_mid, std::int32_t sdp_mline_index,
                                                   std::string_view sdp);

  explicit IceCandidate(std::shared_ptr<Native> native);

  std::string sdp_mid() const;
  std::int32_t sdp_mline_index() const;
  // "candidate:..." without a line end, as the library writes it.
  std::string candidate() const;
  // IceCandidate { candidate: "candidate:..." }
  std::string debug_string() const;

  const std::shared_ptr<Native>& native() const { return native_; }

 private:
  std::shared_ptr<Native> native_;
};

}  // namespace zun::libwebrtc
