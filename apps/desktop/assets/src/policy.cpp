/*
 * Builds Content-Security-Policy strings as lists of directives, each a name followed by its
 * sources. production_policy and development_policy render a fixed list whose img-src names the
 * server's origin; the development list's connect-src also admits the dev server socket.
 * page_policy parses a rendered policy back into directives and lets extend add 'self', nonces and
 * hashes to script-src and then to style-src. extend also replaces the matching nonce markers in
 * the document, and the result is rendered again.
 */
#include "desktop_assets/policy.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include <fmt/format.h>

namespace zun::assets {
namespace {

// One directive: name is its first word, and sources holds the rest in order.
struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// dev only adds the dev server's WebSocket to connect-src; the order of this list is the order of
// the rendered policy.
std::vector<Directive> base_directives(std::string_view server_url, bool dev) {
  std::vector<std::string> connect{"'self'"};
  if (dev) connect.emplace_back(kDevServerWebSocket);
  return {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "data:", "blob:", https_origin(server_url)}},
      {"font-src", {"'self'", "data:"}},
      {"connect-src", std::move(connect)},
      {"media-src", {"'none'"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'none'"}},
      {"form-action", {"'none'"}},
      {"frame-ancestors", {"'none'"}},
  };
}

// Joins directives with "; ", each name followed by its sources separated by single spaces, as in
// "script-src 'self'; img-src data:"; an empty list gives "".
std::string render(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

// Splits on ';' and then on spaces only. Runs of spaces and empty parts such as ";;" are skipped,
// and duplicate names stay separate entries.
std::vector<Directive> parse(std::string_view policy) {
  std::vector<Directive> out;
  while (!policy.empty()) {
    const auto end = policy.find(';');
    std::string_view part = policy.substr(0, end);
    policy = end == std::string_view::npos ? std::string_view{} : policy.substr(end + 1);
    Directive d;
    while (!part.empty()) {
      const auto start = part.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      part.remove_prefix(start);
      const auto stop = part.find(' ');
      std::string word(part.substr(0, stop));
      // The rest keeps its leading space, which the next find_first_not_of skips.
      part = stop == std::string_view::npos ? std::string_view{} : part.substr(stop);
      if (d.name.empty()) {
        d.name = std::move(word);
      } else {
        d.sources.push_back(std::move(word));
      }
    }
    if (!d.name.empty()) out.push_back(std::move(d));
  }
  return out;
}

// Each occurrence gets its own call to nonce, and the values are returned in document order. The
// search resumes after the inserted value, so a nonce that contains the marker text is not scanned
// again.
std::vector<std::string> replace_markers(std::string& document, std::string_view marker, const NonceSource& nonce) {
  std::vector<std::string> made;
  std::size_t at = 0;
  while ((at = document.find(marker, at)) != std::string::npos) {
    std::string value = nonce();
    document.replace(at, marker.size(), value);
    at += value.size();
    made.push_back(std::move(value));
  }
  return made;
}

void extend(std::vector<Directive>& directives, std::string_view name, std::string_view marker, CspHash::Kind kind,
            std::string& document, std::span<const CspHash> hashes, const NonceSource& nonce) {
  // Only the first directive with that name is extended; when none exists, markers of this kind
  // stay in the document unreplaced.
  const auto it = std::ranges::find(directives, name, &Directive::name);
  if (it == directives.end()) return;
  const std::vector<std::string> nonces = replace_markers(document, marker, nonce);
  const bool any_hash = std::ranges::any_of(hashes, [&](const CspHash& h) { return h.kind == kind; });
  // With nothing to add, the directive stays exactly as parsed and gains no 'self'.
  if (nonces.empty() && !any_hash) return;
  if (std::ranges::find(it->sources, "'self'") == it->sources.end()) it->sources.emplace_back("'self'");
  // Nonces come before hashes, as in "script-src 'self' 'nonce-1' 'nonce-2' 'sha256-boot'".
  for (const auto& n : nonces) it->sources.push_back(fmt::format("'nonce-{}'", n));
  for (const auto& h : hashes) {
    if (h.kind == kind) it->sources.emplace_back(h.value);
  }
}

}  // namespace

std::string https_origin(std::string_view server_url) {
  std::string scheme = "https";
  if (const auto sep = server_url.find("://"); sep != std::string_view::npos) {
    std::string given(server_url.substr(0, sep));
    std::ranges::transform(given, given.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Any other scheme, such as ftp, keeps the https default; a URL without "://" is read as a
    // bare host with https.
    if (given == "http" || given == "https") scheme = given;
    server_url.remove_prefix(sep + 3);
  }
  server_url = server_url.substr(0, server_url.find_first_of("/?#"));
  if (const auto at = server_url.rfind('@'); at != std::string_view::npos) server_url.remove_prefix(at + 1);
  std::string_view host = server_url, port;
  const auto host_end = server_url.starts_with('[') ? server_url.find(']') : server_url.find(':');
  if (host_end != std::string_view::npos) {
    host = server_url.substr(0, server_url.starts_with('[') ? host_end + 1 : host_end);
    port = server_url.substr(host.size());
    if (port.starts_with(':')) port.remove_prefix(1);
  }
  std::string out = scheme + "://";
  // Scheme and host are lowercased, while the port is copied as written.
  for (const char c : host) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The default port of the scheme is left out, as a browser writes the origin.
  if (!port.empty() && !(scheme == "https" && port == "443") && !(scheme == "http" && port == "80")) {
    out += ':';
    out += port;
  }
  return out;
}

std::string production_policy(std::string_view server_url) { return render(base_directives(server_url, false)); }

std::string development_policy(std::string_view server_url) { return render(base_directives(server_url, true)); }

std::string page_policy(std::string_view base_policy, std::string& document, std::span<const CspHash> hashes,
                        const NonceSource& nonce) {
  // script-src is extended before style-src, so every script marker takes a nonce before any style
  // marker: two script markers and one style marker take the first, second and third values.
  std::vector<Directive> directives = parse(base_policy);
  extend(directives, "script-src", kScriptNonceMarker, CspHash::Kind::script, document, hashes, nonce);
  extend(directives, "style-src", kStyleNonceMarker, CspHash::Kind::style, document, hashes, nonce);
  return render(directives);
}

}  // namespace zun::assets
