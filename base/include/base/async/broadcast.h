#pragma once
// Broadcast: every value goes to every current subscriber, each through its own unbounded
// queue (a slow subscriber never holds back the others, and nothing is ever dropped for it).
//
//   zun::async::Broadcast<Event> events;
//   zun::async::Receiver<Event> rx = events.subscribe();   // sees values sent from now on
//   events.send(Event{...});                               // fine with no subscriber at all
//   while (auto e = co_await rx.recv()) { ... }            // nullopt once every Broadcast copy is gone
//
// Broadcast is a shared handle: copies send to the same subscribers. A subscriber whose
// Receiver was dropped or closed is removed at the next send.

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/async/channel.h"

namespace zun::async {

template <class T>
class Broadcast {
 public:
  Broadcast() : state_(std::make_shared<State>()) {}

  Receiver<T> subscribe() {
    auto [tx, rx] = unbounded_channel<T>();
    std::lock_guard lock(state_->mutex);
    state_->subscribers.push_back(std::move(tx));
    return std::move(rx);
  }

  // Sends a copy to each live subscriber; returns how many got it.
  std::size_t send(const T& value) {
    std::vector<Sender<T>> gone;
    std::size_t delivered = 0;
    {
      std::lock_guard lock(state_->mutex);
      auto& subs = state_->subscribers;
      for (auto it = subs.begin(); it != subs.end();) {
        if (it->send(value)) {
          ++delivered;
          ++it;
        } else {
          gone.push_back(std::move(*it));
          it = subs.erase(it);
        }
      }
    }
    return delivered;
  }

  // Subscribers not yet found closed (a closed one is only noticed by the next send).
  std::size_t subscriber_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->subscribers.size();
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::vector<Sender<T>> subscribers;
  };
  std::shared_ptr<State> state_;
};

}  // namespace zun::async
