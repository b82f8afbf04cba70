#include <glib.h>

#include <cstring>

#include "desktop/options.h"
#include "desktop/run.h"

int main(int argc, char** argv) {
  // Before any WebKit object exists: a remote inspector would serve the page to whoever
  // connects, so a normal start never opens one.
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  bool automation = false;
  for (int i = 1; i < argc; ++i) automation = automation || std::strcmp(argv[i], "--automation") == 0;
  if (!(automation && zun::desktop::test_hooks_built())) g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  return zun::desktop::run(argc, argv);
}
