/*
 * Turns a request path into a table key, looks the key up in borrowed tables of brotli-compressed
 * files, decompresses the file, and for HTML builds the Content-Security-Policy through
 * page_policy. serve runs request_key, then tries the key, key + ".html", key + "/index.html" and
 * finally "/index.html", and calls get on the first entry found. For HTML it passes the body to
 * page_policy with the global hashes followed by that page's own, and page_policy may rewrite
 * nonce markers in the body. A PageAssets value holds only spans, so its tables must stay alive
 * while it is used; embedded() builds one over the generated tables.
 */
#include "desktop_assets/page_assets.h"

#include <brotli/decode.h>

#include <random>

#include <fmt/format.h>

#include "base/log.h"
#include "desktop_assets/policy.h"
#include "generated_table.h"

namespace zun::assets {
namespace {

// Value of one hex digit in either case, or -1 so that the caller keeps a malformed escape as
// typed.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes each "%hh" whose two digits are both present and hex; "%2" at the end, or "%zz", is
// copied unchanged. Decoded bytes may form invalid UTF-8, which utf8_lossy repairs afterwards.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // i + 2 < size makes sure both digit positions exist before they are read.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Length of the valid UTF-8 sequence at the start of s, or 0 when it is not one; a
// broken sequence is replaced as a whole up to the first byte that cannot continue it.
std::size_t utf8_sequence(std::string_view s, std::size_t& bad_len) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  // bad_len starts at 1 and grows with each continuation byte accepted, so a truncated sequence
  // such as E2 82 is replaced by a single U+FFFD covering both bytes.
  bad_len = 1;
  if (c < 0x80) return 1;
  std::size_t need = 0;
  // lo and hi bound only the first continuation byte: E0 and F0 exclude overlong forms, ED
  // excludes surrogates, and F4 caps at U+10FFFF. So ED A0 80 fails at A0 with bad_len 1, and each
  // of its three bytes becomes its own replacement.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5 to FF and stray continuation bytes start no sequence.
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // The input ends inside the sequence.
    if (k >= s.size()) return 0;
    const unsigned char next = b(k);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (next < min || next > max) return 0;
    bad_len = k + 1;
  }
  return need + 1;
}

// Copies valid sequences and writes one U+FFFD per broken sequence, skipping bad_len bytes; min
// keeps the skip within the remaining length.
std::string utf8_lossy(std::string_view s) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    std::size_t bad = 1;
    const std::size_t n = utf8_sequence(s, bad);
    if (n > 0) {
      out.append(s.substr(0, n));
      s.remove_prefix(n);
    } else {
      out.append(kReplacement);
      s.remove_prefix(std::min(bad, s.size()));
    }
  }
  return out;
}

// Two draws of this thread's own random_device, the first shifted up 32 bits and OR-ed with the
// second, written in decimal.
std::string random_nonce() {
  static thread_local std::random_device device;
  const std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) | device();
  return std::to_string(value);
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// Order matters here. The trailing "/" is dropped before decoding, so "/a%2F" keeps its decoded
// slash and gives "/a/". Backslashes become "/" only after the leading "/" is removed, so "\x"
// gives "//x".
std::string request_key(std::string_view request_path) {
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = utf8_lossy(percent_decode(request_path));
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  // Empty covers "", "/" and "//"; for example, "//" loses its trailing slash, then its leading
  // one.
  if (path.empty()) path = "index.html";
  std::string key = "/";
  key.reserve(path.size() + 1);
  for (const char c : path) key.push_back(c == '\\' ? '/' : c);
  return key;
}

PageAssets::PageAssets(std::span<const EmbeddedFile> files, std::span<const CspHash> global_script_hashes,
                       std::span<const PageHashes> page_hashes)
    : files_(files), global_script_hashes_(global_script_hashes), page_hashes_(page_hashes) {}

// Function-local static: built on the first call and the same object afterwards.
const PageAssets& PageAssets::embedded() {
  static const PageAssets assets(generated::kFiles, generated::kGlobalScriptHashes, generated::kPageHashes);
  return assets;
}

// Linear scan; when paths are duplicated, the first entry wins.
const EmbeddedFile* PageAssets::find(std::string_view key) const {
  for (const auto& file : files_) {
    if (file.path == key) return &file;
  }
  return nullptr;
}

Result<std::string, AssetError> PageAssets::get(std::string_view key) const {
  const EmbeddedFile* file = find(key);
  if (file == nullptr) {
    return std::unexpected(AssetError{AssetError::Kind::not_found, fmt::format("Asset `{}` not found", key)});
  }
  // The buffer is sized from the table's plain_size. decoded goes in as the capacity and comes
  // back as the count of bytes written, so any result other than success, or a short output,
  // counts as corrupt.
  std::string plain(file->plain_size, '\0');
  std::size_t decoded = plain.size();
  const auto result =
      BrotliDecoderDecompress(file->compressed.size(), reinterpret_cast<const std::uint8_t*>(file->compressed.data()),
                              &decoded, reinterpret_cast<std::uint8_t*>(plain.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file->plain_size) {
    return std::unexpected(AssetError{AssetError::Kind::corrupt, fmt::format("Asset `{}` does not decompress", key)});
  }
  return plain;
}

// Every page entry whose path equals html_key is appended after the global hashes, so a repeated
// path contributes its hashes twice.
std::vector<CspHash> PageAssets::hashes_for(std::string_view html_key) const {
  std::vector<CspHash> out(global_script_hashes_.begin(), global_script_hashes_.end());
  for (const auto& page : page_hashes_) {
    if (page.path == html_key) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  }
  return out;
}

Result<ServedAsset, AssetError> PageAssets::serve(std::string_view request_path, std::string_view base_policy,
                                                  const NonceSource& nonce) const {
  const auto log = zun::log::logger("zun_desktop");
  const std::string key = request_key(request_path);
  // Each fallback is tried only when the previous one is missing. For example, "/docs" tries
  // "/docs", then "/docs.html", then "/docs/index.html", and "/channels/42" falls through to
  // "/index.html".
  std::string found = key;
  if (find(found) == nullptr) {
    log->debug("Asset `{}` not found; fallback to {}.html", key, key);
    found = key + ".html";
  }
  if (find(found) == nullptr) {
    log->debug("Asset `{}` not found; fallback to {}/index.html", found, key);
    found = key + "/index.html";
  }
  if (find(found) == nullptr) {
    log->debug("Asset `{}` not found; fallback to index.html", found);
    found = "/index.html";
  }
  // not_found can reach the caller only here, when even the last fallback "/index.html" is
  // missing.
  auto body = get(found);
  if (!body) {
    log->error("{}", body.error().message);
    return std::unexpected(std::move(body.error()));
  }
  // get has succeeded, so find(found) returns the entry.
  ServedAsset served{found, find(found)->content_type, std::move(*body), std::nullopt};
  // The served key decides, so an HTML fallback for a request without ".html" also carries a
  // policy.
  if (ends_with(found, ".html")) {
    const std::vector<CspHash> hashes = hashes_for(found);
    // An empty NonceSource falls back to random_nonce; page_policy may rewrite served.body in
    // place.
    served.csp = page_policy(base_policy, served.body, hashes, nonce ? nonce : NonceSource(random_nonce));
  }
  return served;
}

}  // namespace zun::assets
