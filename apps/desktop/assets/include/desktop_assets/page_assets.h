#pragma once
// The page files embedded in the executable, brotli-compressed and addressed by path, and
// how a request path on the asset channel is answered from them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zun::assets {

// A content-security-policy hash source, e.g. "'sha256-…='".
struct CspHash {
  enum class Kind { script, style };
  Kind kind;
  std::string_view value;
};

struct EmbeddedFile {
  std::string_view path;          // absolute, "/" separated
  std::string_view content_type;  // sent with the file
  std::string_view compressed;    // one complete brotli stream
  std::size_t plain_size;         // bytes after decompression
  std::string_view sha256;        // Base64 digest of the plain bytes
};

// Hashes of the inline scripts and styles of one HTML document.
struct PageHashes {
  std::string_view path;
  std::span<const CspHash> hashes;
};

struct AssetError {
  enum class Kind { not_found, corrupt };
  Kind kind;
  std::string message;

  std::string to_string() const { return message; }
  friend bool operator==(const AssetError&, const AssetError&) = default;
};

struct ServedAsset {
  std::string key;  // the table entry that answered
  std::string_view content_type;
  std::string body;                // decompressed (and for HTML, nonce-rewritten) bytes
  std::optional<std::string> csp;  // the Content-Security-Policy header, HTML only
};

// Makes one fresh nonce per call; the default draws from std::random_device.
using NonceSource = std::function<std::string()>;

class PageAssets {
 public:
  // The tables are borrowed and must outlive the value (the embedded ones are static).
  PageAssets(std::span<const EmbeddedFile> files, std::span<const CspHash> global_script_hashes,
             std::span<const PageHashes> page_hashes);

  // The page as built into this program.
  static const PageAssets& embedded();

  std::span<const EmbeddedFile> files() const { return files_; }
  const EmbeddedFile* find(std::string_view key) const;

  // The decompressed bytes of the file under key.
  Result<std::string, AssetError> get(std::string_view key) const;

  std::span<const CspHash> global_script_hashes() const { return global_script_hashes_; }
  // The global script hashes followed by the page's own.
  std::vector<CspHash> hashes_for(std::string_view html_key) const;

  // Answers a request path: resolves it to a key with the single-page fallbacks,
  // decompresses, and attaches base_policy (extended by the page hashes) to HTML.
  Result<ServedAsset, AssetError> serve(std::string_view request_path, std::string_view base_policy,
                                        const NonceSource& nonce = {}) const;

 private:
  std::span<const EmbeddedFile> files_;
  std::span<const CspHash> global_script_hashes_;
  std::span<const PageHashes> page_hashes_;
};

// The table key for a request path: one trailing "/" dropped, percent-decoded (invalid
// UTF-8 replaced by U+FFFD), one leading "/" dropped, "index.html" when empty, then "/"
// in front and backslashes as "/".
std::string request_key(std::string_view request_path);

}  // namespace zun::assets
