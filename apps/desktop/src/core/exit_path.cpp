/*
 * Runs the application exit once. The first request spawns a task that installs any pending
 * update, closes the viewers and the inline view, and stops the core within a time limit. It then
 * asks for exit code 0 and ends the process directly if that request is refused. The `exiting_`
 * flag makes later requests no-ops.
 */
#include "desktop/exit_path.h"

#include <utility>

#include "base/async/runtime.h"
#include "base/async/task.h"
#include "base/log.h"
#include "desktop/event_forwarding.h"

namespace zun::desktop {
namespace {

// Whole seconds print as seconds, anything else as milliseconds: 5000 gives "5s" and 1500 gives
// "1500ms".
std::string limit_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{}s", limit.count() / 1000);
  return fmt::format("{}ms", limit.count());
}

}  // namespace

ExitPath::ExitPath(async::Runtime& runtime, Registry& registry, std::function<bool(int)> ask_exit,
                   std::function<void(int)> end_now, std::chrono::milliseconds core_stop_limit)
    : runtime_(runtime),
      registry_(registry),
      ask_exit_(std::move(ask_exit)),
      end_now_(std::move(end_now)),
      limit_(core_stop_limit) {}

// Returns true only when an exit is already under way; the first call spawns the exit task and
// returns false.
bool ExitPath::on_exit_requested() {
  if (exiting_.load()) return true;
  if (!exiting_.exchange(true)) spawn_exit_task();
  return false;
}

void ExitPath::request_exit() {
  if (!exiting_.exchange(true)) spawn_exit_task();
}

void ExitPath::spawn_exit_task() { runtime_.spawn(exit_task()); }

boost::asio::awaitable<void> ExitPath::exit_task() {
  // A downloaded update is installed first; the install stops the core itself and ends
  // the process when it succeeds.
  if (auto update = registry_.try_get<PendingInstall>(); update && update->pending()) {
    co_await update->install_at_exit();
  }
  co_await shutdown_core();
  // A false from `ask_exit_` means the normal exit did not go ahead, so the process is ended
  // directly.
  if (!ask_exit_(0)) end_now_(0);
}

boost::asio::awaitable<void> ExitPath::shutdown_core() {
  // Setting the flag here too means a direct call blocks later requests from spawning a second
  // exit task.
  exiting_.exchange(true);
  if (auto viewers = registry_.try_get<ViewerWindows>()) viewers->close_all();
  if (auto inline_view = registry_.try_get<InlineView>()) inline_view->hide();
  auto core = registry_.try_get<CoreService>();
  // With no core registered there is nothing to stop, so the time limit does not apply.
  if (!core) co_return;
  auto executor = co_await boost::asio::this_coro::executor;
  auto stopping = async::spawn(executor, core->shutdown());
  auto stopped = co_await stopping.join_for(limit_);
  if (!stopped && stopped.error().kind == async::JoinError::Kind::TimedOut) {
    // Dropped, not awaited: the exit must not hang on a core that does not stop.
    stopping.abort();
    zun::log::logger("zun_desktop")->warn("core did not stop within {}; going on anyway", limit_text(limit_));
  }
}

}  // namespace zun::desktop
