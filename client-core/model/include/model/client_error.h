#pragma once
// The client core's error kinds, their display texts and the record the page receives.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "model/error_body.h"

namespace zun::http {
struct Error;
}

namespace zun::model {

// A REST failure as the client understands it.
class ApiError {
 public:
  struct Validation {
    std::vector<FieldError> errors;
    friend bool operator==(const Validation&, const Validation&) = default;
  };
  struct Unauthorized {
    friend bool operator==(const Unauthorized&, const Unauthorized&) = default;
  };
  struct Forbidden {
    friend bool operator==(const Forbidden&, const Forbidden&) = default;
  };
  struct PlanLimitReached {
    LimitKey key = LimitKey::MaxMembers;
    friend bool operator==(const PlanLimitReached&, const PlanLimitReached&) = default;
  };
  struct NotFound {
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  struct RateLimited {
    std::uint64_t retry_after_ms = 0;
    friend bool operator==(const RateLimited&, const RateLimited&) = default;
  };
  struct Internal {
    friend bool operator==(const Internal&, const Internal&) = default;
  };
  struct Unknown {
    std::uint32_t code = 0;
    std::string message;
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  using Kind =
      std::variant<Validation, Unauthorized, Forbidden, PlanLimitReached, NotFound, RateLimited, Internal, Unknown>;

  // Implicit from any kind, so that `return ApiError::NotFound{};` reads naturally.
  template <class K>
  requires std::constructible_from<Kind, K&&> ApiError(K&& kind)
      : kind_(std::forward<K>(kind)) {}  // NOLINT(google-explicit-constructor)

  // Maps a decoded body by its code; never fails. Parts the kind does not carry are dropped.
  static ApiError from_body(ErrorBody body);

  // A non-2xx answer: the decoded body, or nullopt when the body did not read (not JSON,
  // wrong form, trailing bytes), which gives Unknown with status*100 and the reason phrase.
  static ApiError from_response(std::uint16_t status, std::optional<ErrorBody> body);

  // The close reason of a gateway close with code 4004; an unreadable reason is Unauthorized.
  static ApiError from_close_reason(std::optional<ErrorBody> body);

  // The same two, reading the body as one whole JSON document (bytes of a REST answer, the
  // text of a close reason); anything but white space after it makes it unreadable.
  static ApiError from_response_body(std::uint16_t status, std::string_view body);
  static ApiError from_close_reason_text(std::string_view reason);

  const Kind& kind() const { return kind_; }
  std::uint32_t code() const;
  std::string to_string() const;
  std::string diagnostic() const;

  // The body written for the page: Unknown keeps its carried text, the others their display text.
  ErrorBody to_body() const;

  friend bool operator==(const ApiError&, const ApiError&) = default;

 private:
  Kind kind_;
};

// The standard reason phrase of an HTTP status, or nullopt when it has none.
std::optional<std::string_view> http_reason_phrase(std::uint16_t status);

class ClientError {
 public:
  // The order fixes the page codes (10000 + position).
  enum class Kind : std::uint8_t {
    Api,
    Network,
    Timeout,
    NotSignedIn,
    InvalidServerUrl,
    Protocol,
    Storage,
    Voice,
    Audio,
    SignedOut,
    GatewayClosed,
    NotInVoice,
  };

  static ClientError api(ApiError error) { return ClientError(Kind::Api, std::move(error)); }
  static ClientError network(std::string text) { return ClientError(Kind::Network, std::move(text)); }
  static ClientError timeout() { return ClientError(Kind::Timeout, std::monostate{}); }
  static ClientError not_signed_in() { return ClientError(Kind::NotSignedIn, std::monostate{}); }
  static ClientError invalid_server_url(std::string text) {
    return ClientError(Kind::InvalidServerUrl, std::move(text));
  }
  static ClientError protocol(std::string text) { return ClientError(Kind::Protocol, std::move(text)); }
  static ClientError storage(std::string text) { return ClientError(Kind::Storage, std::move(text)); }
  static ClientError voice(std::string text) { return ClientError(Kind::Voice, std::move(text)); }
  static ClientError audio(std::string text) { return ClientError(Kind::Audio, std::move(text)); }
  static ClientError signed_out() { return ClientError(Kind::SignedOut, std::monostate{}); }
  static ClientError gateway_closed(std::uint16_t close_code) { return ClientError(Kind::GatewayClosed, close_code); }
  static ClientError not_in_voice() { return ClientError(Kind::NotInVoice, std::monostate{}); }

  // A failed HTTP exchange: Timeout for any elapsed time-out, else Network with its text.
  static ClientError from_transport(const http::Error& failure);

  // A refusal made by the client itself in the service's validation form.
  static ClientError validation(std::string field, std::string message);

  Kind kind() const { return kind_; }
  const ApiError* api_error() const { return std::get_if<ApiError>(&payload_); }
  const std::string* text() const { return std::get_if<std::string>(&payload_); }
  std::optional<std::uint16_t> close_code() const;

  std::string to_string() const;   // display text
  std::string diagnostic() const;  // "Network(\"...\")", "Timeout", "Api(NotFound)", ...
  std::uint32_t page_code() const;
  ErrorBody to_page_body() const;    // the page's error record, keys by the ErrorBody write rules
  std::string to_page_json() const;  // that record as compact JSON text

  friend bool operator==(const ClientError&, const ClientError&) = default;

 private:
  using Payload = std::variant<std::monostate, ApiError, std::string, std::uint16_t>;
  template <class T>
  ClientError(Kind kind, T&& value)
      : kind_(kind), payload_(std::in_place_type<std::decay_t<T>>, std::forward<T>(value)) {}

  Kind kind_;
  Payload payload_;
};

inline constexpr std::string_view kClientErrorKindNames[] = {
    "Api",     "Network", "Timeout", "NotSignedIn", "InvalidServerUrl", "Protocol",
    "Storage", "Voice",   "Audio",   "SignedOut",   "GatewayClosed",    "NotInVoice",
};

// A desktop failure that carries its own code.
struct DesktopError {
  std::uint32_t code = 0;
  std::string message;

  std::string to_string() const { return message; }
  friend bool operator==(const DesktopError&, const DesktopError&) = default;
};

// The failure of a page command once its arguments have been read.
using CommandError = std::variant<ClientError, DesktopError>;

ErrorBody command_error_body(const CommandError& error);
std::string command_error_json(const CommandError& error);

// A page argument that did not read. The page receives the plain text, not an error record.
struct ArgumentError {
  std::string key;
  std::string command;
  std::string message;  // the reader's message

  static ArgumentError missing(std::string command, std::string key);

  // "invalid args `{key}` for command `{command}`: {message}"
  std::string to_string() const;
  friend bool operator==(const ArgumentError&, const ArgumentError&) = default;
};

// The message content rule of sending and editing: 1 to 4000 characters, not blank, no
// control characters but tab, line feed and carriage return. The failure is a one-field
// validation error on "content".
std::optional<ClientError> check_message_content(std::string_view content);

inline constexpr std::size_t kMessageContentMaxChars = 4000;

}  // namespace zun::model
