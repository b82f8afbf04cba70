#pragma once
// The updater of one process as the shell and the page's commands hold it: the shared
// record, the check's settings and the install's.

#include <memory>

#include "desktop_updater/check.h"
#include "desktop_updater/install.h"
#include "desktop_updater/status.h"

namespace zun::desktop::updater {

struct Updater {
  std::shared_ptr<Updates> updates;
  std::shared_ptr<const CheckConfig> check;
  std::shared_ptr<const InstallConfig> install;
};

// Stops the start-up install for the rest of the run; a running countdown is called off
// at once ("ready" again with restartIn null), otherwise nothing is reported.
void defer(Updates& updates);

}  // namespace zun::desktop::updater
