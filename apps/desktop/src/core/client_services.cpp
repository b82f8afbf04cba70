/*
 * Wraps one client as both the event source and the core service in the registry, and also
 * registers the client itself. The two adapters forward `subscribe`, `published` and `shutdown` to
 * the client.
 */
#include "desktop/client_services.h"

#include <memory>
#include <utility>

#include "desktop/event_forwarding.h"
#include "desktop/exit_path.h"

namespace zun::desktop {
namespace {

class ClientEvents final : public ClientEventSource {
 public:
  explicit ClientEvents(client_core::Client client) : client_(std::move(client)) {}
  // Returns the stream together with the number of events published before subscribing; event
  // forwarding uses that number as its starting count.
  EventSubscription subscribe() override {
    auto [events, before] = client_->subscribe_counted();
    return {std::move(events), before};
  }
  std::uint64_t published() const override { return client_->published_events(); }

 private:
  client_core::Client client_;
};

class ClientCore final : public CoreService {
 public:
  explicit ClientCore(client_core::Client client) : client_(std::move(client)) {}
  boost::asio::awaitable<void> shutdown() override { co_await client_->shutdown(); }

 private:
  client_core::Client client_;
};

}  // namespace

void register_client(Registry& registry, client_core::Client client) {
  registry.manage<ClientEventSource>(std::make_shared<ClientEvents>(client));
  registry.manage<CoreService>(std::make_shared<ClientCore>(client));
  // The client is moved only in this last call, after both adapters have been built from it.
  registry.manage(std::make_shared<client_core::Client>(std::move(client)));
}

}  // namespace zun::desktop
