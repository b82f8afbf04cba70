/*
 * Chooses the package for this machine from a manifest and orders versions by semantic version
 * precedence. Versions are parsed into numbers and pre-release identifiers with build metadata
 * dropped, and any text not in that form yields nullopt rather than an order.
 */
#include "desktop_updater/manifest.h"

#include <charconv>
#include <vector>

namespace zun::desktop::updater {

// For arch "aarch64" the keys tried are "linux-aarch64-bin", then "linux-aarch64". The top-level
// pair is used only when both url and signature are present.
Result<PlatformEntry, TextError> package_for(const Manifest& manifest, std::string_view arch) {
  if (manifest.platforms) {
    for (const auto& key : {"linux-" + std::string(arch) + "-bin", "linux-" + std::string(arch)}) {
      if (auto it = manifest.platforms->find(key); it != manifest.platforms->end()) return it->second;
    }
  }
  if (manifest.url && manifest.signature) return PlatformEntry{*manifest.url, *manifest.signature};
  return std::unexpected(TextError{"the update offers no package for linux-" + std::string(arch)});
}

namespace {

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string_view> pre;  // empty: a release
};

// Digits only, with no leading zero except for "0" itself, so "01" is rejected.
bool is_number(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos && (s.size() == 1 || s[0] != '0');
}

// Views in the result point into text, so text must outlive the Version. For "1.2.3-rc.1+abc" the
// build part is dropped and the first dash splits off "rc.1", giving 1, 2, 3 with pre-release
// identifiers "rc" and "1".
std::optional<Version> parse(std::string_view text) {
  if (const auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view pre;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  Version v;
  unsigned long long* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    const std::string_view part = i < 2 ? text.substr(0, dot) : text;
    if ((i < 2 && dot == std::string_view::npos) || !is_number(part)) return std::nullopt;
    if (std::from_chars(part.data(), part.data() + part.size(), *parts[i]).ec != std::errc()) return std::nullopt;
    if (i < 2) text.remove_prefix(dot + 1);
  }
  // Identifiers are split at dots. An empty identifier, as in "rc..1" or after a trailing dot, or
  // one with characters other than letters, digits and hyphens, rejects the version.
  while (!pre.empty()) {
    const auto dot = pre.find('.');
    const std::string_view id = pre.substr(0, dot);
    if (id.empty() || id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") !=
                          std::string_view::npos) {
      return std::nullopt;
    }
    v.pre.push_back(id);
    if (dot == std::string_view::npos) break;
    pre.remove_prefix(dot + 1);
    if (pre.empty()) return std::nullopt;
  }
  return v;
}

// Numeric identifiers compare by length and then by digits, so "9" ranks below "10" without any
// conversion. Other identifiers compare in ASCII order.
int compare_ids(std::string_view a, std::string_view b) {
  const bool na = a.find_first_not_of("0123456789") == std::string_view::npos;
  const bool nb = b.find_first_not_of("0123456789") == std::string_view::npos;
  if (na && nb) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers rank lower
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto va = parse(a);
  const auto vb = parse(b);
  if (!va || !vb) return std::nullopt;
  for (auto [x, y] : {std::pair{va->major, vb->major}, {va->minor, vb->minor}, {va->patch, vb->patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // 1.0.0-alpha ranks below 1.0.0-alpha.1, which ranks below 1.0.0. When the shared identifiers
  // are equal the shorter list is lower, and a release is above any pre-release of the same
  // numbers.
  if (va->pre.empty() || vb->pre.empty()) {
    if (va->pre.empty() == vb->pre.empty()) return 0;
    return va->pre.empty() ? 1 : -1;  // a release ranks above its pre-releases
  }
  for (std::size_t i = 0; i < va->pre.size() && i < vb->pre.size(); ++i) {
    if (const int c = compare_ids(va->pre[i], vb->pre[i]); c != 0) return c;
  }
  if (va->pre.size() == vb->pre.size()) return 0;
  return va->pre.size() < vb->pre.size() ? -1 : 1;
}

}  // namespace zun::desktop::updater
