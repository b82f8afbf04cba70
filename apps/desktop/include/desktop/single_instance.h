#pragma once
// At most one running instance per user: an flock on "<dir>/instance.lock" and a Unix
// socket "<dir>/instance.sock" in a folder only the user may enter. A second launch hands
// its arguments and working directory to the first over the socket and ends.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/error.h"

namespace zun::desktop {

// $XDG_RUNTIME_DIR/zun, else /tmp/zun-<uid>.
std::filesystem::path instance_dir();

class InstanceServer;

// This process runs the program; the other one has been told and this one should end.
struct HandedOver {};

using InstanceOutcome = std::variant<std::unique_ptr<InstanceServer>, HandedOver>;

// Takes the lock, or hands {args, cwd} over to the holder. Fails when the folder is not
// private to this user or the hand-over cannot reach the running instance.
Result<InstanceOutcome, TextError> claim_instance(const std::filesystem::path& dir,
                                                  const std::vector<std::string>& args);

// Holds the lock and listens for hand-overs on a thread of its own.
class InstanceServer {
 public:
  InstanceServer(int lock_fd, int listen_fd);
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Starts listening. on_second_instance runs on the listening thread for every hand-over
  // from a process of this user; the data handed over is read and dropped.
  void serve(std::function<void()> on_second_instance);

 private:
  int lock_fd_;
  int listen_fd_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace zun::desktop
