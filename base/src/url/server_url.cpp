#include <string>

#include <fmt/format.h>

#include "base/url/url.h"

namespace zun::url {

namespace {

// Matches exactly the code points Unicode lists as White_Space: tab through carriage return,
// space, NEL, no-break space, U+1680, the U+2000 to U+200A range, the line and paragraph
// separators, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point starting at text[i] and its length; invalid bytes count as one non-space unit.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = b(i);
  // The length comes from the lead byte's bit pattern: 110xxxxx is 2, 1110xxxx is 3 and 11110xxx
  // is 4. A stray byte, or a sequence cut off by the end of the text, comes back as U+FFFD of
  // length 1. For C3 A9 the value is (0x03 << 6) | 0x29 = 0xE9.
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > text.size()) return {0xFFFD, 1};
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  return {cp, len};
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    auto [cp, len] = decode_at(text, 0);
    if (!is_white_space(cp)) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    // Steps back over at most three continuation bytes to find where the last character starts;
    // for U+3000, bytes E3 80 80, start lands on E3. Trimming stops when the decoded character
    // does not end exactly at the last byte.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    auto [cp, len] = decode_at(text, start);
    if (start + len != text.size() || !is_white_space(cp)) break;
    text.remove_suffix(len);
  }
  return text;
}

}  // namespace

std::expected<std::string, UrlError> normalize_server_url(std::string_view input) {
  std::string_view trimmed = trim_white_space(input);
  if (trimmed.empty()) return std::unexpected(UrlError{"empty"});
  std::string text =
      trimmed.find("://") != std::string_view::npos ? std::string(trimmed) : fmt::format("https://{}", trimmed);
  auto url = Url::parse(text);
  if (!url) return std::unexpected(url.error());
  if (url->scheme() != "https" && url->scheme() != "http")
    return std::unexpected(UrlError{fmt::format("unsupported scheme {}", url->scheme())});
  if (!url->host() || url->host()->empty()) return std::unexpected(UrlError{"no host"});
  // A user name or password is refused outright, not dropped.
  if (!url->username().empty() || url->password()) return std::unexpected(UrlError{"credentials in the URL"});
  url->clear_query();
  url->clear_fragment();
  std::string out = url->serialize();
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// 404 gives "HTTP 404 Not Found", and an unlisted code such as 299 gives "HTTP 299 <unknown status
// code>".
std::string http_status_text(std::uint16_t status) {
  auto phrase = http_reason_phrase(status);
  return fmt::format("HTTP {} {}", status, phrase ? *phrase : std::string_view("<unknown status code>"));
}

// Gives the reason phrase for each listed code and nullopt for any code not listed, such as 306 or
// 425.
std::optional<std::string_view> http_reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return std::nullopt;
  }
}

}  // namespace zun::url
