#include "desktop/context.h"

#include "base/json/writer.h"

namespace zun::desktop {

std::string_view updater_pubkey() { return ZUN_UPDATER_PUBKEY; }

const AppContext& app_context() {
  static constexpr AppContext kContext = generate_context(ZUN_UPDATER_PUBKEY);
  return kContext;
}

std::string AppContext::plugin_settings_json() const {
  // No install mode: the installers of this platform have no quiet/passive choice.
  std::string out = "{\"updater\":{\"pubkey\":";
  json::append_escaped_string(out, updater.pubkey);
  out += ",\"requireSignedVersion\":";
  out += updater.require_signed_version ? "true" : "false";
  out += "}}";
  return out;
}

}  // namespace zun::desktop
