// get_update_status, check_for_updates, defer_update and install_update. None of them fails:
// what a check or an install comes to reaches the page as "update://status".

#include <boost/asio/this_coro.hpp>

#include "base/async/task.h"
#include "desktop_updater/updater.h"
#include "updates/updates.h"

namespace zun::desktop {
namespace {

boost::asio::awaitable<void> get_update_status(CommandContext& context) {
  auto updates = context.state<updater::Updates>("updates");
  if (!updates) co_return context.reply().fail_text(updates.error());
  context.reply().ok(json::to_string((*updates)->status()).value_or("null"));
}

boost::asio::awaitable<void> check_for_updates(CommandContext& context) {
  auto updater = context.state<updater::Updater>("app");
  if (!updater) co_return context.reply().fail_text(updater.error());
  // Not awaited: a check running already, or an update pending, makes this one end at once.
  auto executor = co_await boost::asio::this_coro::executor;
  async::spawn(executor, updater::check((*updater)->updates, (*updater)->check));
  context.reply().ok("null");
}

boost::asio::awaitable<void> defer_update(CommandContext& context) {
  auto updater = context.state<updater::Updater>("app");
  if (!updater) co_return context.reply().fail_text(updater.error());
  updater::defer(*(*updater)->updates);
  context.reply().ok("null");
}

// Answers null when nothing is pending; otherwise the program ends or starts again and
// the call is never answered.
boost::asio::awaitable<void> install_update(CommandContext& context) {
  auto updater = context.state<updater::Updater>("app");
  if (!updater) co_return context.reply().fail_text(updater.error());
  co_await updater::install((*updater)->updates, (*updater)->install, /*restart=*/true);
  context.reply().ok("null");
}

}  // namespace

void add_updates_commands(CommandHandlers& handlers) {
  handlers.add("get_update_status", get_update_status);
  handlers.add("check_for_updates", check_for_updates);
  handlers.add("defer_update", defer_update);
  handlers.add("install_update", install_update);
}

}  // namespace zun::desktop
