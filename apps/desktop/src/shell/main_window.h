#pragma once
// The main window "main" with the web view showing the page (GTK side, private).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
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
};

struct MainWindow {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string page_url;
};

// Fails only when the web view cannot be made.
MainWindow* build_main_window(const MainWindowConfig& config, MainWindowEvents events);

// Unminimises, shows and focuses the window; main thread only.
void focus_window(MainWindow& main);

}  // namespace zun::desktop
