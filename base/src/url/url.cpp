/*
 * Parses absolute URLs into Url objects and serialises them back. Parser::run strips control
 * characters, reads the scheme, and cuts the fragment and then the query off the end. From the
 * scheme and any leading slashes it decides whether an authority follows. authority splits out the
 * user info, host and port and passes the host to parse_host, and path resolves dot segments.
 * parse_host takes an IPv6, opaque or domain route. Domains are percent-decoded, passed through
 * libidn2 when needed, and rewritten as dotted IPv4 when the last label is numeric. Components are
 * stored in serialised form, so serialize only joins them with their delimiters.
 */
#include "base/url/url.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>
#include <idn2.h>

namespace zun::url {

namespace {

std::unexpected<UrlError> failure(std::string_view text) { return std::unexpected(UrlError{std::string(text)}); }

constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kInvalidPort = "invalid port number";
constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
constexpr std::string_view kInvalidIdn = "invalid international domain name";
constexpr std::string_view kRelativeWithoutBase = "relative URL without a base";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Callers check is_hex first; for example, 'B' gives 11.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return lower(c) - 'a' + 10;
}

// The percent-encode sets of the standard.
enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  if (set == EncodeSet::C0) return false;
  const bool fragment = c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  if (set == EncodeSet::Fragment) return fragment;
  const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  if (set == EncodeSet::Query) return query;
  if (set == EncodeSet::SpecialQuery) return query || c == '\'';
  const bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
  if (set == EncodeSet::Path) return path;
  return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
}

// Each byte in the set becomes % followed by two uppercase hex digits. A space under Query gives
// %20, and the UTF-8 bytes of é give %C3%A9.
std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += fmt::format("%{:02X}", c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Only a % followed by two hex digits is decoded; a malformed one, as in 100%zz, is copied
// literally.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Domains exclude the host set plus all control bytes, % and DEL.
bool is_forbidden_domain_code_point(char c) {
  auto u = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

// These schemes take the special route: backslashes count as slashes, hosts are parsed as domains,
// and queries use SpecialQuery.
bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// Always returns at least one piece. An empty input gives one empty piece, and a..b. gives a, an
// empty piece, b and a final empty piece.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t pos = text.find(sep, start);
    if (pos == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

// An IPv4 number part: decimal, octal with a leading 0, hexadecimal with 0x. Values past
// 2^32 are capped there, which fails every range check the same way.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  // A lone 0 stays decimal because the prefix checks need two characters. A bare 0x reads as 0,
  // and 09 fails because 9 is not an octal digit.
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int d = 0;
    if (radix == 16 && is_hex(c)) {
      d = hex_value(c);
    } else if (radix == 10 && is_digit(c)) {
      d = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      d = c - '0';
    } else {
      return std::nullopt;
    }
    // The min stops value from overflowing on long digit runs; 2^40 times 16 still fits in 64
    // bits.
    value =
        std::min<std::uint64_t>(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d), 1ull << 40);
  }
  return value;
}

bool ends_in_a_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

// Every part except the last must fit in one byte. The last part fills the remaining bytes, so its
// limit is 256 to the power of 5 minus the part count. For 127.1 the limit is 256^3 and the
// address is 127 * 256^3 + 1, giving 127.0.0.1. A single part such as 2130706433 is the whole
// 32-bit address and also gives 127.0.0.1.
std::expected<std::string, UrlError> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return failure(kInvalidIpv4);
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return failure(kInvalidIpv4);
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return failure(kInvalidIpv4);
  }
  std::uint64_t limit = 1;
  for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
  if (numbers.back() >= limit) return failure(kInvalidIpv4);
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    std::uint64_t factor = 1;
    for (std::size_t k = 0; k < 3 - i; ++k) factor *= 256;
    address += numbers[i] * factor;
  }
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                     address & 0xFF);
}

// piece is the next 16-bit slot to fill, and compress is the slot where :: appeared, or -1 when
// there is none. Pieces after :: are written from compress onward and shifted to the end later.
std::expected<std::string, UrlError> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> char { return i < input.size() ? input[i] : '\0'; };
  auto ended = [&](std::size_t i) { return i >= input.size(); };
  // A leading colon must begin ::, which leaves slot 0 empty and sets compress to 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return failure(kInvalidIpv6);
    p += 2;
    ++piece;
    compress = piece;
  }
  while (!ended(p)) {
    if (piece == 8) return failure(kInvalidIpv6);
    // Reaching a colon here means two in a row, a :: in the middle of the address; only one is
    // allowed.
    if (at(p) == ':') {
      if (compress != -1) return failure(kInvalidIpv6);
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits form one piece. A fifth digit leaves p on a hex digit, which none of
    // the branches below accept.
    while (length < 4 && !ended(p) && is_hex(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    // A dot means the digits just read begin an embedded IPv4 address. p rewinds over them, and
    // the four decimal parts fill two pieces, which is why piece may be at most 6. Parts with a
    // leading zero, such as 01, are refused.
    if (at(p) == '.' && !ended(p)) {
      if (length == 0) return failure(kInvalidIpv6);
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return failure(kInvalidIpv6);
      int numbers_seen = 0;
      while (!ended(p)) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return failure(kInvalidIpv6);
          }
        }
        if (ended(p) || !is_digit(at(p))) return failure(kInvalidIpv6);
        while (!ended(p) && is_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return failure(kInvalidIpv6);
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return failure(kInvalidIpv6);
          ++p;
        }
        address[static_cast<std::size_t>(piece)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return failure(kInvalidIpv6);
      break;
    } else if (at(p) == ':' && !ended(p)) {
      // A single colon must be followed by more input, so 1:2: fails.
      ++p;
      if (ended(p)) return failure(kInvalidIpv6);
    } else if (!ended(p)) {
      return failure(kInvalidIpv6);
    }
    address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces written after :: to the end. For 1::2 the parse leaves 1,2,0,... with
  // compress 1 and piece 2, and one swap moves the 2 into slot 7, giving 1,0,0,0,0,0,0,2. Without
  // ::, all eight pieces must be present.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)], address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return failure(kInvalidIpv6);
  }
  // Serialise: the first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  // Measures each run of zeros once. best stays -1 when no run is longer than one piece.
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out;
  bool ignore0 = false;
  // After the :: marker, ignore0 skips the zeros of that run. For 1,0,0,0,0,0,0,2 this writes
  // "1:", then ":", then "2", giving 1::2. An all-zero address gives "::".
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (i == best) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", address[static_cast<std::size_t>(i)]);
    if (i != 7) out += ':';
  }
  return out;
}

// Labels beginning with xn--, in any case of x and n, send even a plain ASCII domain through
// libidn2 instead of passing it straight through.
bool has_ace_label(std::string_view domain) {
  for (auto label : split(domain, '.')) {
    if (label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' && label[2] == '-' && label[3] == '-')
      return true;
  }
  return false;
}

std::expected<std::string, UrlError> domain_to_ascii(const std::string& domain) {
  const bool ascii =
      std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Plain ASCII domains without such labels are only lowercased.
  if (ascii && !has_ace_label(domain)) {
    std::string out = domain;
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
  }
  // Forbidden ASCII characters are reported as such, not as an IDNA refusal.
  if (std::any_of(domain.begin(), domain.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80 && is_forbidden_domain_code_point(c); }))
    return failure(kInvalidDomainCharacter);
  // idn2_to_ascii_8z allocates the result, and idn2_free releases it on every path where it was
  // set. A failure code or an empty result becomes kInvalidIdn.
  char* out = nullptr;
  int rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK || out == nullptr) {
    if (out) idn2_free(out);
    return failure(kInvalidIdn);
  }
  std::string result(out);
  idn2_free(out);
  if (result.empty()) return failure(kInvalidIdn);
  return result;
}

}  // namespace

// special selects the domain route. Other schemes only reject forbidden host characters and
// percent-encode control and non-ASCII bytes.
std::expected<std::string, UrlError> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    // The brackets are stripped before parse_ipv6 and put back around its compressed form, so
    // [0:0::1] becomes [::1].
    if (input.back() != ']' || input.size() < 2) return failure(kInvalidIpv6);
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return std::unexpected(v6.error());
    return "[" + *v6 + "]";
  }
  if (!special) {
    if (std::any_of(input.begin(), input.end(), is_forbidden_host_code_point)) return failure(kInvalidDomainCharacter);
    return percent_encode(input, EncodeSet::C0);
  }
  // Special hosts are percent-decoded first, so %41 becomes A before the checks and lowercasing.
  // Forbidden characters are checked again on the converted result.
  std::string domain = percent_decode(input);
  if (domain.empty()) return failure(kEmptyHost);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  if (std::any_of(ascii->begin(), ascii->end(), is_forbidden_domain_code_point))
    return failure(kInvalidDomainCharacter);
  // example.com stays a domain, while 0x7f.1 becomes 127.0.0.1.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// A port equal to one of these defaults is not stored, and port_or_default falls back to these
// values.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

struct Parser {
  static std::expected<Url, UrlError> run(std::string_view raw);
  static std::expected<void, UrlError> authority(Url& url, std::string_view text, bool special);
  static void path(Url& url, std::string_view text, bool special);
};

std::expected<Url, UrlError> Parser::run(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go, and every tab and newline.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string input;
  input.reserve(raw.size());
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
  }
  std::string_view in = input;

  Url url;
  // The scheme must start with a letter and end at a colon, so relative input such as /path or
  // example.com fails here.
  if (in.empty() || !is_alpha(in[0])) return failure(kRelativeWithoutBase);
  std::size_t i = 0;
  while (i < in.size() &&
         (std::isalnum(static_cast<unsigned char>(in[i])) || in[i] == '+' || in[i] == '-' || in[i] == '.'))
    ++i;
  if (i >= in.size() || in[i] != ':') return failure(kRelativeWithoutBase);
  url.scheme_.assign(in.substr(0, i));
  std::transform(url.scheme_.begin(), url.scheme_.end(), url.scheme_.begin(), lower);
  std::string_view rest = in.substr(i + 1);
  const bool special = is_special_scheme(url.scheme_);

  // Fragment and query come off the end first; neither can hold the other's mark before it.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment_ = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    url.query_ = percent_encode(rest.substr(q + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    rest = rest.substr(0, q);
  }

  // Backslash counts as a slash only for special schemes.
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  // The branch taken decides whether an authority exists. http:example.com and http:\\example.com
  // both reach host example.com. A non-special scheme needs exactly two slashes. file without them
  // gets an empty host, and anything else, such as mailto:x, becomes an opaque path.
  if (special && url.scheme_ != "file") {
    // Any run of slashes (either kind) leads to the authority.
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
  } else if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    rest.remove_prefix(2);
  } else if (url.scheme_ == "file") {
    url.host_ = "";
    path(url, rest, special);
    return url;
  } else {
    // No authority: the rest is an opaque path.
    url.path_ = percent_encode(rest, EncodeSet::C0);
    return url;
  }
  std::size_t end = 0;
  while (end < rest.size() && !is_slash(rest[end])) ++end;
  if (auto ok = authority(url, rest.substr(0, end), special); !ok) return std::unexpected(ok.error());
  path(url, rest.substr(end), special);
  return url;
}

// The last @ separates the user info, so in a@b@host the user is a@b, encoded as a%40b.
std::expected<void, UrlError> Parser::authority(Url& url, std::string_view text, bool special) {
  if (auto at = text.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = text.substr(0, at);
    text = text.substr(at + 1);
    auto colon = userinfo.find(':');
    url.username_ = percent_encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
    if (colon != std::string_view::npos) {
      std::string password = percent_encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
      // An empty password after the colon leaves password_ unset, so user:@h serialises as user@h.
      if (!password.empty()) url.password_ = std::move(password);
    }
    if (text.empty()) return failure(kEmptyHost);
  }
  // Colons inside brackets belong to an IPv6 host, so the port colon is the first one outside
  // them.
  std::size_t colon = std::string_view::npos;
  bool in_brackets = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '[') in_brackets = true;
    if (text[k] == ']') in_brackets = false;
    if (text[k] == ':' && !in_brackets) {
      colon = k;
      break;
    }
  }
  std::string_view host_text = text.substr(0, colon);
  // An empty host is refused for special schemes other than file. For the others it is refused
  // only when a port or credentials come with it.
  if (host_text.empty()) {
    if (special && url.scheme_ != "file") return failure(kEmptyHost);
    if (colon != std::string_view::npos || !url.username_.empty() || url.password_) return failure(kEmptyHost);
  }
  if (colon != std::string_view::npos) {
    std::string_view port_text = text.substr(colon + 1);
    if (!std::all_of(port_text.begin(), port_text.end(), is_digit)) return failure(kInvalidPort);
    // The check past 65535 runs after every digit, so long digit runs cannot overflow. An empty
    // port, as in h:, sets nothing, and a port equal to the scheme default, such as 443 for https,
    // is dropped.
    if (!port_text.empty()) {
      std::uint64_t port = 0;
      for (char c : port_text) {
        port = port * 10 + static_cast<std::uint64_t>(c - '0');
        if (port > 65535) return failure(kInvalidPort);
      }
      if (default_port(url.scheme_) != static_cast<std::uint16_t>(port)) url.port_ = static_cast<std::uint16_t>(port);
    }
  }
  if (host_text.empty()) {
    url.host_ = "";
    return {};
  }
  auto host = parse_host(host_text, special);
  if (!host) return std::unexpected(host.error());
  url.host_ = std::move(*host);
  return {};
}

// The leading slash is dropped and the rest is split on slashes, so /a/b/ gives a, b and an empty
// last piece.
void Parser::path(Url& url, std::string_view text, bool special) {
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  // A non-special URL with no path text keeps an empty path, while a special one ends up with /.
  if (text.empty() && !special) return;
  if (!text.empty() && is_slash(text.front())) text.remove_prefix(1);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t k = 0; k <= text.size(); ++k) {
    if (k == text.size() || is_slash(text[k])) {
      pieces.push_back(text.substr(start, k - start));
      start = k + 1;
    }
  }
  auto lowered = [](std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
  };
  std::vector<std::string> segments;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const bool last = k + 1 == pieces.size();
    const std::string s = lowered(pieces[k]);
    // Dot segments are matched case-insensitively and include their %2e forms, but kept segments
    // are encoded from the original piece.
    const bool double_dot = s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
    const bool single_dot = s == "." || s == "%2e";
    // /a/b/../c gives /a/c. A . or .. as the last piece leaves an empty segment, so /a/b/.. gives
    // /a/, and .. at the root removes nothing.
    if (double_dot) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (single_dot) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percent_encode(pieces[k], EncodeSet::Path));
    }
  }
  url.path_.clear();
  for (const auto& s : segments) url.path_ += "/" + s;
}

std::expected<Url, UrlError> Url::parse(std::string_view input) { return Parser::run(input); }

bool Url::is_special() const { return is_special_scheme(scheme_); }

// Uses the explicit port first, then the scheme default, then 0.
std::uint16_t Url::port_or_default() const { return port_.value_or(default_port(scheme_).value_or(0)); }

// No host or an empty host yields an empty string. The port appears only when stored, which
// happens only when it differs from the default.
std::string Url::origin() const {
  if (!host_ || host_->empty()) return {};
  std::string out = scheme_ + "://" + *host_;
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

// The // and authority appear whenever host_ is set, even to an empty string. Credentials and the
// @ are written only when a user name or password exists.
std::string Url::serialize() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || password_) {
      out += username_;
      if (password_) out += ":" + *password_;
      out += "@";
    }
    out += *host_;
    if (port_) out += ":" + std::to_string(*port_);
  }
  out += path_;
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

}  // namespace zun::url
