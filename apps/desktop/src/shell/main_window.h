#pragma once
// The main window "main" with the web view showing the page (GTK side, private).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "desktop/context.h"

namespace zun::desktop {

struct MainWindowConfig {
  const WindowSettings* settings = nullptr;
  std::string server_url;
  std::string policy;       // the content security policy sent with the page
  bool dev = false;         // the page comes from the development server
  bool automation = false;  // test builds: a WebDriver session may drive the view
  bool load_page = true;
};

struct MainWindowEvents {
  std::function<void()> close_requested;
  std::function<void(int, int)> resized;  // inner size in physical pixels
  std::function<void()> page_loaded;
  // A POST to zun://app/__ipc/…; it owns answering the request.
  std::function<void(WebKitURISchemeRequest*)> ipc_request;
};

// The last primary or other button press on the page, for a window drag the page asks for.
struct PointerPress {
  guint button = 0;
  int x_root = 0, y_root = 0;
  guint32 time = 0;
};

struct MainWindow {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string page_url;
  std::optional<PointerPress> last_press;  // main thread
};

// Fails only when the web view cannot be made.
MainWindow* build_main_window(const MainWindowConfig& config, MainWindowEvents events);

// Unminimises, shows and focuses the window; main thread only.
void focus_window(MainWindow& main);

}  // namespace zun::desktop
