#pragma once
// The update endpoint's answer and the versions it offers.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json/json.h"

namespace zun::desktop::updater {

struct PlatformEntry {
  std::string url;
  std::string signature;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("PlatformEntry", field<&PlatformEntry::url>("url"), field<&PlatformEntry::signature>("signature"));
  }
};

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::string> url;
  std::optional<std::string> signature;
  std::optional<std::map<std::string, PlatformEntry>> platforms;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("Manifest", field<&Manifest::version>("version"), field<&Manifest::notes>("notes"),
                  field<&Manifest::pub_date>("pub_date"), field<&Manifest::url>("url"),
                  field<&Manifest::signature>("signature"), field<&Manifest::platforms>("platforms"));
  }
};

// The package for this machine: the entry "linux-<arch>-bin", else "linux-<arch>", else the
// top-level url and signature.
Result<PlatformEntry, TextError> package_for(const Manifest& manifest, std::string_view arch);

// Semantic version precedence: negative, zero or positive as a is older, the same or newer;
// nullopt when either is not a semantic version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace zun::desktop::updater
