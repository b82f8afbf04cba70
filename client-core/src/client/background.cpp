// The session's background tasks: the outbox sender and the history catch-up.

#include <chrono>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "base/async/clock.h"
#include "base/log.h"
#include "client_core/client.h"

namespace zun::client_core {

namespace {

namespace asio = boost::asio;

// Both source files register under the same logger name, so background-task messages show up with
// the client core's messages.
auto logger() { return log::logger("client_core::client"); }

// Why wait_for_wake returned: a wake-up notification, a change of the stop watch, or the deadline
// passing.
enum class Wake { Notified, Timer, Stopped };

// Finishes on any change of the stop watch, whatever the new value is, and discards the result of
// changed().
asio::awaitable<void> stop_changed(async::WatchReceiver<bool>* closed) { (void)co_await closed->changed(); }

asio::awaitable<void> sleep_until(std::optional<async::Clock::time_point> at) {
  // Without a due instant only a wake-up or the stop signal ends the wait.
  auto deadline = at.value_or(async::steady_clock().now() + std::chrono::hours(24));
  co_await async::steady_clock().sleep_until(deadline);
}

// Starts three child coroutines (wake-up, stop watch, timer) and runs them as one parallel group;
// wait_for_one completes the group when the first one finishes and cancels the rest. order[0] is
// the index of the first finisher in the order given to make_parallel_group, so 0 maps to
// Notified, 1 to Stopped and 2 to Timer.
asio::awaitable<Wake> wait_for_wake(async::Notify& wakeup, async::WatchReceiver<bool>& closed,
                                    std::optional<async::Clock::time_point> at) {
  auto ex = co_await asio::this_coro::executor;
  auto notified = asio::co_spawn(ex, wakeup.notified(), asio::deferred);
  auto stopped = asio::co_spawn(ex, stop_changed(&closed), asio::deferred);
  auto timer = asio::co_spawn(ex, sleep_until(at), asio::deferred);
  auto group = asio::experimental::make_parallel_group(std::move(notified), std::move(stopped), std::move(timer));
  auto [order, e1, e2, e3] = co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] == 1) co_return Wake::Stopped;
  if (order[0] == 0) co_return Wake::Notified;
  co_return Wake::Timer;
}

// Gives the server's retry hint only for a rate-limited API error, so retry_after_ms 1500 becomes
// 1500 ms. Every other error gives nullopt, which is passed on unchanged to schedule_retry.
std::optional<std::chrono::nanoseconds> retry_after_of(const model::ClientError& error) {
  const auto* api = error.api_error();
  if (api == nullptr) return std::nullopt;
  if (const auto* limited = std::get_if<model::ApiError::RateLimited>(&api->kind())) {
    return std::chrono::milliseconds(limited->retry_after_ms);
  }
  return std::nullopt;
}

}  // namespace

// Runs one session's sender loop. Each pass takes the due entries, posts each one and settles it
// by its outcome, then waits until the next due time, a wake-up or the stop signal. It returns
// when the stop watch reads true, when its generation is no longer current, or when the wait
// reports Stopped.
asio::awaitable<void> outbox_sender(std::shared_ptr<ClientInner> client, std::uint64_t generation,
                                    async::WatchReceiver<bool> closed) {
  for (;;) {
    const bool stop = *closed.borrow();
    if (stop) co_return;
    if (client->current_generation() != generation) co_return;
    ++client->sender_passes_;
    // The outbox lock is held only while the due entries are taken, never across the network
    // awaits below.
    auto due = client->outbox_.with_lock([](Outbox& outbox) { return outbox.take_due(Outbox::Clock::now()); });
    for (auto& entry : due) {
      // Checked again for every entry, because the session can end while an earlier entry is being
      // sent.
      auto rest = client->rest_for_session(generation);
      if (!rest) {
        // The copy is dropped; its entry must not stay marked as being sent.
        client->outbox_.with_lock([&](Outbox& outbox) { outbox.release(entry.nonce); });
        continue;
      }
      std::vector<model::Snowflake> ids;
      for (auto id : entry.attachment_ids) ids.emplace_back(id);
      std::optional<SendMessageBody> body(SendMessageBody{entry.content, entry.nonce, std::move(ids)});
      std::string path = fmt::format("/v1/channels/{}/messages", entry.channel_id);
      auto outcome = co_await rest->request_json<model::Message, SendMessageBody>(http::Method::Post, std::move(path),
                                                                                  std::move(body));
      // A session that ended or changed during the request must not settle the entry, so the entry
      // is released instead. The remaining entries then fail rest_for_session and are released
      // too, and the check at the loop head ends the task.
      if (client->current_generation() != generation) {
        client->outbox_.with_lock([&](Outbox& outbox) { outbox.release(entry.nonce); });
        continue;
      }
      if (outcome) {
        auto removed = client->outbox_.with_lock([&](Outbox& outbox) { return outbox.remove(entry.nonce); });
        // remove finds nothing when acknowledge_own_message already settled this nonce from the
        // gateway echo; skipping here prevents a second cache write and a second ack.
        if (!removed) continue;
        client->write_store(generation, [&](Store& store) { store.cache_message(*outcome); });
        client->emit(ClientEvent{model::MessageAckPayload{entry.nonce, std::move(*outcome)}});
      } else if (is_retryable(outcome.error())) {
        logger()->debug("outbox: send failed (attempt {}), retrying: {}", std::uint64_t{entry.attempt} + 1,
                        outcome.error().to_string());
        const auto retry_after = retry_after_of(outcome.error());
        client->outbox_.with_lock(
            [&](Outbox& outbox) { outbox.schedule_retry(entry.nonce, Outbox::Clock::now(), retry_after); });
      } else {
        // For a non-retryable failure the entry is given up, and the failure event is emitted only
        // when give_up still found the entry.
        auto failed = client->outbox_.with_lock([&](Outbox& outbox) { return outbox.give_up(entry.nonce); });
        if (failed) client->emit(ClientEvent{model::MessageFailedPayload{entry.nonce, std::move(outcome.error())}});
      }
    }
    // When next_wake is nullopt, sleep_until falls back to its 24-hour deadline, so only a wake-up
    // or the stop signal ends the wait.
    const auto next = client->outbox_.with_lock([](const Outbox& outbox) { return outbox.next_wake(); });
    const auto wake = co_await wait_for_wake(client->outbox_wakeup_, closed, next);
    // Notified and Timer both loop back, recheck the stop and generation, and take whatever is
    // due.
    if (wake == Wake::Stopped) co_return;
  }
}

// Pages forward through each cached channel, starting from its newest cached message id, and
// caches and emits any messages not seen before. A channel with no cached messages, a failed
// request, or pages still left after kCatchUpPageBudget requests all lead to the channel's cache
// being dropped, rather than kept with a gap before the latest messages.
asio::awaitable<void> message_catch_up(std::shared_ptr<ClientInner> client, std::uint64_t generation) {
  auto rest = client->rest_for_session(generation);
  if (!rest) co_return;
  using Channel = std::pair<std::uint64_t, std::optional<model::Snowflake>>;
  // The channel ids and their newest ids are copied out inside one store read, so no store lock is
  // held during the requests.
  auto channels = client->read_store([](const Store& store) {
    std::vector<Channel> out;
    for (auto id : store.cached_channels()) {
      auto cache = store.message_cache(id);
      std::optional<model::Snowflake> newest;
      if (cache && !cache->messages.empty()) newest = cache->messages.back().id;
      out.emplace_back(id.get(), newest);
    }
    return out;
  });
  for (const auto& [channel, newest] : channels) {
    const model::Snowflake channel_id(channel);
    auto drop = [&] { client->write_store(generation, [&](Store& store) { store.drop_message_cache(channel_id); }); };
    if (!newest) {
      drop();
      continue;
    }
    model::Snowflake cursor = *newest;
    bool caught_up = false;
    for (std::uint32_t pages = 0; pages < kCatchUpPageBudget;) {
      ++pages;
      std::string path = messages_path(channel_id, std::nullopt, cursor, kCatchUpPageLimit);
      auto page = co_await rest->request_json<std::vector<model::Message>>(http::Method::Get, std::move(path));
      // A failed page ends this channel's catch-up; caught_up stays false, so the cache is dropped
      // below.
      if (!page) {
        logger()->info("catching up channel {} failed: {}", channel, page.error().to_string());
        break;
      }
      // Once the session has changed, the remaining channels are left alone, because the store now
      // belongs to another generation.
      if (client->current_generation() != generation) co_return;
      for (auto& message : *page) {
        // The cursor follows the highest id received, whatever order the page is in.
        if (message.id > cursor) cursor = message.id;
        bool fresh = false;
        // cache_message reports whether the message was new. Only new ones become MessageCreate
        // events, so messages already cached are not announced twice.
        client->write_store(generation, [&](Store& store) { fresh = store.cache_message(message); });
        // Runs before the message is moved out below; it settles a pending outbox entry when this
        // is the user's own message carrying a nonce.
        client->acknowledge_own_message(message);
        if (fresh) {
          model::Event created = model::MessageCreateEvent{std::move(message)};
          client->emit(ClientEvent{std::move(created)});
        }
      }
      // A page shorter than the limit means the channel is caught up. With a limit of 50, a page
      // of 49 ends the loop while a full page of 50 asks again, spending budget even when nothing
      // follows.
      if (page->size() < kCatchUpPageLimit) {
        caught_up = true;
        break;
      }
    }
    if (!caught_up) drop();
  }
}

}  // namespace zun::client_core
