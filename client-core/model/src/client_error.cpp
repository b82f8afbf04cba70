/*
 * Turns server error bodies, HTTP statuses and gateway close reasons into an ApiError. ApiError is
 * a variant with one alternative per known server code, plus Unknown. ClientError wraps it
 * together with local failures such as network, timeout, storage and voice. Both types render
 * three ways: a short user text (to_string), a debug form with quoted strings (diagnostic), and an
 * ErrorBody of code and message that page_json serializes for the page. CommandError joins
 * ClientError with DesktopError on that same page path. check_message_content vets message text
 * and reports each refusal as a Validation error on the field "content".
 */
#include "model/client_error.h"

#include "base/utf8.h"

#include <fmt/format.h>

#include "base/http/client.h"
#include "base/json/json.h"
#include "base/url/url.h"

#include "model/text_trim.h"

namespace zun::model {
namespace {

// Merges several lambdas into one visitor, so std::visit calls the overload that matches the held
// alternative. A held type with no matching lambda fails to compile rather than falling through.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

// Diagnostic output shows text in JSON string form, so quotes and control characters inside a
// message cannot blur where the value ends.
std::string quoted(std::string_view text) { return json::quote_text(text); }

// Control characters (general category Cc) other than tab, line feed and carriage return.
bool has_forbidden_control(std::string_view text) {
  // Walks bytes, not code points. ASCII controls are single bytes, and the C1 controls are the
  // only two-byte sequences tested. Example: "a\x1Bb" stops at ESC (0x1B), "\xC2\x85" is caught by
  // the pair test below, and "\t" and "\n" pass.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return true;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

// Picks the kind from the numeric code and drops body fields that the chosen kind does not use.
// Code 40301 needs a key that parse_limit_key accepts, and 42900 needs retry_after_ms. Without
// those, both fall back to Unknown with the same code and message, so code() still reports the
// original number.
ApiError ApiError::from_body(ErrorBody body) {
  switch (body.code) {
    case 40000:
      return Validation{std::move(body.errors)};
    case 40100:
      return Unauthorized{};
    case 40300:
      return Forbidden{};
    case 40301:
      if (body.key) {
        if (auto key = parse_limit_key(*body.key)) return PlanLimitReached{*key};
      }
      return Unknown{body.code, std::move(body.message)};
    case 40400:
      return NotFound{};
    case 42900:
      if (body.retry_after_ms) return RateLimited{*body.retry_after_ms};
      return Unknown{body.code, std::move(body.message)};
    case 50000:
      return Internal{};
    default:
      return Unknown{body.code, std::move(body.message)};
  }
}

// Example: status 503 with no readable body gives Unknown with code 50300 and the phrase
// http_reason_phrase has for 503, or "error" when it has none. A 404 without a body becomes
// Unknown with 40400, not NotFound, because only from_body picks named kinds.
ApiError ApiError::from_response(std::uint16_t status, std::optional<ErrorBody> body) {
  if (body) return from_body(std::move(*body));
  const auto phrase = http_reason_phrase(status);
  return Unknown{static_cast<std::uint32_t>(status) * 100u, std::string(phrase.value_or("error"))};
}

// A gateway close whose reason text is not a readable error body counts as Unauthorized.
ApiError ApiError::from_close_reason(std::optional<ErrorBody> body) {
  if (body) return from_body(std::move(*body));
  return Unauthorized{};
}

namespace {
// Malformed or non-JSON bytes yield nullopt, so both callers treat them as if no body came rather
// than as a parse failure.
std::optional<ErrorBody> read_error_body(std::string_view bytes) {
  auto body = json::from_bytes<ErrorBody>(bytes);
  if (!body) return std::nullopt;
  return std::move(*body);
}
}  // namespace

ApiError ApiError::from_response_body(std::uint16_t status, std::string_view body) {
  return from_response(status, read_error_body(body));
}

ApiError ApiError::from_close_reason_text(std::string_view reason) {
  return from_close_reason(read_error_body(reason));
}

// Returns the codes from_body dispatches on. So from_body(to_body()) lands on the same kind for
// Validation, Unauthorized, Forbidden, NotFound, RateLimited and Internal.
std::uint32_t ApiError::code() const {
  return std::visit(Overloaded{
                        [](const Validation&) -> std::uint32_t { return 40000; },
                        [](const Unauthorized&) -> std::uint32_t { return 40100; },
                        [](const Forbidden&) -> std::uint32_t { return 40300; },
                        [](const PlanLimitReached&) -> std::uint32_t { return 40301; },
                        [](const NotFound&) -> std::uint32_t { return 40400; },
                        [](const RateLimited&) -> std::uint32_t { return 42900; },
                        [](const Internal&) -> std::uint32_t { return 50000; },
                        [](const Unknown& u) -> std::uint32_t { return u.code; },
                    },
                    kind_);
}

std::string ApiError::to_string() const {
  return std::visit(Overloaded{
                        [](const Validation&) -> std::string { return "invalid request"; },
                        [](const Unauthorized&) -> std::string { return "unauthorized"; },
                        [](const Forbidden&) -> std::string { return "missing permissions"; },
                        [](const PlanLimitReached& p) -> std::string {
                          return fmt::format("plan limit reached: {}", limit_key_name(p.key));
                        },
                        [](const NotFound&) -> std::string { return "not found"; },
                        [](const RateLimited& r) -> std::string {
                          return fmt::format("rate limited, retry after {} ms", r.retry_after_ms);
                        },
                        [](const Internal&) -> std::string { return "internal server error"; },
                        [](const Unknown& u) -> std::string { return fmt::format("{} (code {})", u.message, u.code); },
                    },
                    kind_);
}

// Reads like a debug print of the variant: the kind name plus its fields, with strings quoted.
// Example: one error on "content" reads Validation { errors: [FieldError { field: "content",
// message: "must not be blank" }] }. The doubled braces are fmt's escape for literal braces.
std::string ApiError::diagnostic() const {
  return std::visit(Overloaded{
                        [](const Validation& v) -> std::string {
                          std::string list;
                          for (const auto& e : v.errors) {
                            if (!list.empty()) list += ", ";
                            list += fmt::format("FieldError {{ field: {}, message: {} }}", quoted(e.field),
                                                quoted(e.message));
                          }
                          return fmt::format("Validation {{ errors: [{}] }}", list);
                        },
                        [](const Unauthorized&) -> std::string { return "Unauthorized"; },
                        [](const Forbidden&) -> std::string { return "Forbidden"; },
                        [](const PlanLimitReached& p) -> std::string {
                          // The table is indexed by the LimitKey's numeric value, so it needs one
                          // entry per enumerator, in declaration order.
                          return fmt::format("PlanLimitReached {{ key: {} }}",
                                             kLimitKeyDiagnosticNames[static_cast<std::size_t>(p.key)]);
                        },
                        [](const NotFound&) -> std::string { return "NotFound"; },
                        [](const RateLimited& r) -> std::string {
                          return fmt::format("RateLimited {{ retry_after_ms: {} }}", r.retry_after_ms);
                        },
                        [](const Internal&) -> std::string { return "Internal"; },
                        [](const Unknown& u) -> std::string {
                          return fmt::format("Unknown {{ code: {}, message: {} }}", u.code, quoted(u.message));
                        },
                    },
                    kind_);
}

// Unknown keeps the server's own message; every other kind gets its to_string text. Only the field
// that the kind carries is filled: retry_after_ms, key or errors. These are the same fields
// from_body reads.
ErrorBody ApiError::to_body() const {
  ErrorBody body;
  body.code = code();
  if (const auto* unknown = std::get_if<Unknown>(&kind_)) {
    body.message = unknown->message;
  } else {
    body.message = to_string();
  }
  if (const auto* rate = std::get_if<RateLimited>(&kind_)) body.retry_after_ms = rate->retry_after_ms;
  if (const auto* plan = std::get_if<PlanLimitReached>(&kind_)) body.key = std::string(limit_key_name(plan->key));
  if (const auto* validation = std::get_if<Validation>(&kind_)) body.errors = validation->errors;
  return body;
}

std::optional<std::string_view> http_reason_phrase(std::uint16_t status) { return url::http_reason_phrase(status); }

// Only timeouts become Timeout; every other transport failure is Network, carrying the transport's
// message.
ClientError ClientError::from_transport(const http::Error& failure) {
  if (failure.is_timeout()) return timeout();
  return network(failure.message);
}

// Wraps a single field error in the same ApiError Validation shape that a server body with code
// 40000 produces. Callers therefore handle local and remote checks alike.
ClientError ClientError::validation(std::string field, std::string message) {
  return api(ApiError::Validation{{FieldError{std::move(field), std::move(message)}}});
}

// Only a payload holding a uint16_t yields a close code; every other payload gives nullopt.
std::optional<std::uint16_t> ClientError::close_code() const {
  if (const auto* code = std::get_if<std::uint16_t>(&payload_)) return *code;
  return std::nullopt;
}

std::string ClientError::to_string() const {
  // std::get throws std::bad_variant_access when the payload holds no string. Every kind formatted
  // through text() must therefore be built with a string payload.
  const auto& text = [this]() -> const std::string& { return std::get<std::string>(payload_); };
  switch (kind_) {
    case Kind::Api:
      return std::get<ApiError>(payload_).to_string();
    case Kind::Network:
      return fmt::format("network error: {}", text());
    case Kind::Timeout:
      return "request timed out";
    case Kind::NotSignedIn:
      return "not signed in";
    case Kind::InvalidServerUrl:
      return fmt::format("invalid server URL: {}", text());
    case Kind::Protocol:
      return fmt::format("unexpected server response: {}", text());
    case Kind::Storage:
      return fmt::format("storage: {}", text());
    case Kind::Voice:
      return fmt::format("voice: {}", text());
    case Kind::Audio:
      return fmt::format("audio: {}", text());
    case Kind::SignedOut:
      return "signed out";
    case Kind::GatewayClosed:
      return fmt::format("gateway closed the connection (code {})", std::get<std::uint16_t>(payload_));
    case Kind::NotInVoice:
      return "not in voice";
  }
  // Reached only for a Kind value outside the enumerators handled above.
  return {};
}

std::string ClientError::diagnostic() const {
  // The names table is indexed by the Kind value, so its order must follow the enum. The payload
  // picks the form: a bare name when empty, otherwise Name(inner) with the API diagnostic, the
  // quoted text or the close code.
  const std::string_view name = kClientErrorKindNames[static_cast<std::size_t>(kind_)];
  return std::visit(Overloaded{
                        [&](std::monostate) { return std::string(name); },
                        [&](const ApiError& e) { return fmt::format("{}({})", name, e.diagnostic()); },
                        [&](const std::string& t) { return fmt::format("{}({})", name, quoted(t)); },
                        [&](std::uint16_t code) { return fmt::format("{}({})", name, code); },
                    },
                    payload_);
}

std::uint32_t ClientError::page_code() const {
  if (const auto* api = api_error()) return api->code();
  // Local failures are numbered 10000 plus the Kind value. Example: a Kind whose value is 3
  // reports 10003.
  return 10000u + static_cast<std::uint32_t>(kind_);
}

ErrorBody ClientError::to_page_body() const {
  if (const auto* api = api_error()) return api->to_body();
  // Non-API errors carry no extra fields; the message is the to_string text.
  return ErrorBody{.code = page_code(), .message = to_string()};
}

namespace {
// A message may carry text from outside (a system error, a path): when it is not valid
// UTF-8 the page gets its valid beginning rather than no error at all.
std::string page_json(ErrorBody body) {
  if (auto text = json::to_string(body)) return std::move(*text);
  body.message.resize(utf8::valid_prefix(body.message));
  // If the body still fails after trimming, the page gets an empty string.
  return json::to_string(body).value_or(std::string());
}
}  // namespace

std::string ClientError::to_page_json() const { return page_json(to_page_body()); }

std::string command_error_json(const CommandError& error) { return page_json(command_error_body(error)); }

ErrorBody command_error_body(const CommandError& error) {
  // DesktopError already holds a page code and message, and both are copied as they are.
  return std::visit(Overloaded{
                        [](const ClientError& e) { return e.to_page_body(); },
                        [](const DesktopError& e) { return ErrorBody{.code = e.code, .message = e.message}; },
                    },
                    error);
}

ArgumentError ArgumentError::missing(std::string command, std::string key) {
  // The message names the command first, but the struct takes the key first. Example:
  // missing("login", "password") gives key "password", command "login" and the message "command
  // login missing required key password".
  std::string message = fmt::format("command {} missing required key {}", command, key);
  return ArgumentError{std::move(key), std::move(command), std::move(message)};
}

std::string ArgumentError::to_string() const {
  // Backticks mark where key and command begin and end, so empty or padded values stay visible.
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

std::optional<ClientError> check_message_content(std::string_view content) {
  // The length test runs first, so empty content reports the length rule, not "must not be blank".
  // Content made only of white space passes the length test and is caught by is_blank.
  const std::size_t chars = count_code_points(content);
  if (chars < 1 || chars > kMessageContentMaxChars) {
    return ClientError::validation("content", fmt::format("must be {} to {} characters", 1, kMessageContentMaxChars));
  }
  if (is_blank(content)) return ClientError::validation("content", "must not be blank");
  if (has_forbidden_control(content)) return ClientError::validation("content", "control characters");
  return std::nullopt;
}

}  // namespace zun::model
