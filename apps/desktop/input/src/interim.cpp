/*
 * Gives the hooks a PttClient that reloads the binding from the settings store on each ptt_binding
 * call and writes push-to-talk changes only to the debug log. Its Viewers report no windows, so no
 * key or click ever reaches a viewer.
 */
#include "desktop_input/interim.h"

#include "base/log.h"
#include "model/settings_store.h"

namespace zun::desktop::input {
namespace {

class StoredPreferencesClient final : public PttClient {
 public:
  explicit StoredPreferencesClient(std::filesystem::path dir) : store_(std::move(dir)) {}

  void set_push_to_talk(bool pressed) override { log::logger("zun_desktop::input")->debug("push-to-talk {}", pressed); }

  std::optional<model::PttBinding> ptt_binding() override {
    auto preferences = store_.load_preferences();
    // When the preferences cannot be loaded there is no binding, so set_binding leaves
    // push-to-talk unbound.
    if (!preferences) return std::nullopt;
    return preferences->ptt_binding;
  }

 private:
  model::SettingsStore store_;
};

class NoViewers final : public Viewers {
 public:
  // An empty list makes Input::click skip the desktop queries and keep its remembered click.
  std::vector<NativeHandle> native_handles() override { return {}; }
  std::shared_ptr<ViewerWindow> window_for(NativeHandle) override { return nullptr; }
};

}  // namespace

std::shared_ptr<PttClient> stored_preferences_client(std::filesystem::path settings_dir) {
  return std::make_shared<StoredPreferencesClient>(std::move(settings_dir));
}

std::shared_ptr<Viewers> no_viewers() { return std::make_shared<NoViewers>(); }

}  // namespace zun::desktop::input
