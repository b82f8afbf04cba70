#pragma once
// The handler of every page command on the client core's REST road: the client, then the
// page's arguments read by the command builder, then one request, then the answer's record
// (or null) for the page. The guild and social groups register it for their tables.

#include <array>
#include <cstddef>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "desktop/commands.h"

namespace zun::desktop {

// A command on the road and the first argument it reads (empty: it reads none), which names
// what is missing when a raw body comes instead of arguments.
struct RoadCommand {
  std::string_view name;
  std::string_view first_key;
};

boost::asio::awaitable<void> run_road_command(CommandContext& context, std::string_view first_key);

template <const auto& Table>
boost::asio::awaitable<void> road_handler(CommandContext& context) {
  std::string_view first_key;
  for (const RoadCommand& command : Table) {
    if (command.name == context.command()) first_key = command.first_key;
  }
  co_await run_road_command(context, first_key);
}

template <const auto& Table>
void add_road_commands(CommandHandlers& handlers) {
  for (const RoadCommand& command : Table) handlers.add(command.name, road_handler<Table>);
}

}  // namespace zun::desktop
