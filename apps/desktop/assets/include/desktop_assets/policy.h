#pragma once
// The page's content security policies. Commands (POST /__ipc/<name>) and the page's files
// share the page's own origin zun://app, so 'self' admits both; nothing else is named.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_assets/page_assets.h"

namespace zun::assets {

inline constexpr std::string_view kDevServerUrl = "http://127.0.0.1:1420/";
inline constexpr std::string_view kDevServerWebSocket = "ws://127.0.0.1:1420";

// The built-in default chat server; images may come from its HTTPS origin.
inline constexpr std::string_view kDefaultServerUrl = ZUN_DEFAULT_SERVER_URL;

// Markers a document may hold where the shell puts a fresh nonce when serving it.
inline constexpr std::string_view kScriptNonceMarker = "__ZUN_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNonceMarker = "__ZUN_STYLE_NONCE__";

// The origin of a server URL: its scheme (http or https, else https), host and port
// ("https://a.b:8443/x" gives "https://a.b:8443", "http://127.0.0.1:9000/" "http://127.0.0.1:9000").
std::string https_origin(std::string_view server_url);

// The policy of the built page and of the development server.
std::string production_policy(std::string_view server_url = kDefaultServerUrl);
std::string development_policy(std::string_view server_url = kDefaultServerUrl);

// Extends base_policy for one served HTML document: script-src and then style-src get
// "'self'" (when missing), one fresh nonce per marker found in document (each marker is
// replaced by its nonce) and the hashes of their kind. A directive with neither nonce
// nor hash, or missing from the policy, stays as it is.
std::string page_policy(std::string_view base_policy, std::string& document, std::span<const CspHash> hashes,
                        const NonceSource& nonce);

}  // namespace zun::assets
