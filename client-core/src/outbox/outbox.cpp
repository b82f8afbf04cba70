/*
 * Holds outgoing entries in a queue where only the oldest entry of each channel may be sent, plus
 * a capped list of entries that were given up on. Callers enqueue under the current generation,
 * call take_due to get the entries whose time has come, and later report on each nonce with
 * schedule_retry, give_up, remove or release; next_wake tells when take_due should next be called.
 * Failed entries can be moved back into the queue or discarded. is_retryable decides which send
 * errors earn a retry.
 */
#include "client_core/outbox.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>
#include <variant>

#include "client_core/backoff.h"

namespace zun::client_core {

bool Outbox::enqueue(OutboxEntry entry, std::uint64_t generation) {
  // Generation 0 is always refused, and so is any generation other than the current one, so an
  // entry from an ended session never joins the queue.
  if (generation == 0 || generation != generation_) return false;
  queue_.push_back(std::move(entry));
  return true;
}

std::deque<OutboxEntry>::iterator Outbox::find_queued(const std::string& nonce) {
  return std::find_if(queue_.begin(), queue_.end(), [&](const OutboxEntry& e) { return e.nonce == nonce; });
}

// Returns the index of the first entry for each channel; for example, a queue [A1, B1, A2] gives
// {0, 1}, and A2 waits until A1 leaves the queue.
std::vector<std::size_t> Outbox::eligible() const {
  std::vector<std::size_t> out;
  std::unordered_set<std::uint64_t> seen;
  for (std::size_t i = 0; i < queue_.size(); ++i) {
    if (seen.insert(queue_[i].channel_id).second) out.push_back(i);
  }
  return out;
}

std::vector<OutboxEntry> Outbox::take_due(Clock::time_point now) {
  std::vector<OutboxEntry> due;
  for (std::size_t i : eligible()) {
    auto& e = queue_[i];
    // An in-flight head holds back its whole channel; the next entry in that channel is not sent
    // in its place.
    if (e.in_flight || e.next_attempt > now) continue;
    e.in_flight = true;
    // A copy goes out, while the queued entry stays in place marked in flight until its nonce is
    // reported.
    due.push_back(e);
  }
  return due;
}

std::optional<Outbox::Clock::time_point> Outbox::next_wake() const {
  std::optional<Clock::time_point> earliest;
  for (std::size_t i : eligible()) {
    const auto& e = queue_[i];
    // In-flight heads set no wake time because they wait for a report rather than a clock.
    if (e.in_flight) continue;
    if (!earliest || e.next_attempt < *earliest) earliest = e.next_attempt;
  }
  return earliest;
}

void Outbox::schedule_retry(const std::string& nonce, Clock::time_point now, std::optional<Duration> retry_after) {
  auto it = find_queued(nonce);
  if (it == queue_.end()) return;
  // The delay uses the attempt count from before the increment; the count stops at its maximum
  // instead of wrapping to 0, and a retry_after longer than the delay wins.
  const Duration delay = Backoff::delay(retry_base_, retry_max_, it->attempt);
  if (it->attempt != std::numeric_limits<std::uint32_t>::max()) ++it->attempt;
  it->next_attempt = now + std::max(delay, retry_after.value_or(Duration::zero()));
  it->in_flight = false;
}

std::optional<OutboxEntry> Outbox::give_up(const std::string& nonce) {
  auto it = find_queued(nonce);
  if (it == queue_.end()) return std::nullopt;
  OutboxEntry entry = std::move(*it);
  queue_.erase(it);
  entry.in_flight = false;
  // Once the failed list holds kMaxFailed entries, the oldest one is dropped to make room.
  if (failed_.size() >= kMaxFailed) failed_.pop_front();
  failed_.push_back(entry);
  return entry;
}

std::optional<OutboxEntry> Outbox::remove(const std::string& nonce) {
  if (auto it = find_queued(nonce); it != queue_.end()) {
    OutboxEntry entry = std::move(*it);
    queue_.erase(it);
    return entry;
  }
  // An entry that is no longer queued may still be removed from the failed list.
  auto it = std::find_if(failed_.begin(), failed_.end(), [&](const OutboxEntry& e) { return e.nonce == nonce; });
  if (it == failed_.end()) return std::nullopt;
  OutboxEntry entry = std::move(*it);
  failed_.erase(it);
  return entry;
}

void Outbox::release(const std::string& nonce) {
  if (auto it = find_queued(nonce); it != queue_.end()) it->in_flight = false;
}

bool Outbox::retry_failed(const std::string& nonce, Clock::time_point now) {
  auto it = std::find_if(failed_.begin(), failed_.end(), [&](const OutboxEntry& e) { return e.nonce == nonce; });
  if (it == failed_.end()) return false;
  OutboxEntry entry = std::move(*it);
  failed_.erase(it);
  // The entry goes back at the end of the queue with a fresh attempt count and is due at once,
  // though it still waits behind any earlier entries for its channel.
  entry.next_attempt = now;
  entry.attempt = 0;
  entry.in_flight = false;
  queue_.push_back(std::move(entry));
  return true;
}

bool Outbox::discard_failed(const std::string& nonce) {
  auto it = std::find_if(failed_.begin(), failed_.end(), [&](const OutboxEntry& e) { return e.nonce == nonce; });
  if (it == failed_.end()) return false;
  failed_.erase(it);
  return true;
}

void Outbox::make_all_due(Clock::time_point now) {
  for (auto& e : queue_) {
    // In-flight entries keep their times; their next time is set when they are reported.
    if (!e.in_flight) e.next_attempt = now;
  }
}

std::vector<OutboxEntry> Outbox::drain() {
  // Failed entries are discarded, and only queued entries are returned.
  failed_.clear();
  std::vector<OutboxEntry> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  return out;
}

bool is_retryable(const model::ClientError& error) {
  using K = model::ClientError::Kind;
  switch (error.kind()) {
    case K::Network:
    case K::Timeout:
      return true;
    case K::Api:
      break;
    default:
      return false;
  }
  const auto* api = error.api_error();
  if (api == nullptr) return false;
  const auto& kind = api->kind();
  if (std::holds_alternative<model::ApiError::RateLimited>(kind)) return true;
  if (std::holds_alternative<model::ApiError::Internal>(kind)) return true;
  if (const auto* unknown = std::get_if<model::ApiError::Unknown>(&kind)) {
    // Unknown codes of 50000 or more, or from 40800 to 40899, are retried; for example, 40801 is
    // retried and 40900 is not.
    return unknown->code >= 50000 || (unknown->code >= 40800 && unknown->code <= 40899);
  }
  return false;
}

}  // namespace zun::client_core
