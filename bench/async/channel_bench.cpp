// The unbounded channel under load:
//   BM_ChannelThroughput/threads:P  P producer threads send to one receiving task
//                                   (items/s: values received per second)
//   BM_PingPong/workers:W           two tasks bounce a value over two channels
//                                   (time per iteration: one round trip)

#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "base/async/channel.h"
#include "base/async/runtime.h"

namespace {

namespace asio = boost::asio;
using namespace zun::async;

constexpr std::int64_t kBatch = 100000;

asio::awaitable<std::int64_t> drain(Receiver<std::int64_t> rx, std::int64_t expected) {
  std::int64_t got = 0;
  std::int64_t sum = 0;
  while (got < expected) {
    auto v = co_await rx.recv();
    if (!v) break;
    sum += *v;
    ++got;
  }
  co_return sum;
}

void BM_ChannelThroughput(benchmark::State& state) {
  const auto producers = static_cast<int>(state.range(0));
  Runtime rt({.worker_threads = 1, .name = "bench"});
  rt.start();
  const std::int64_t per_producer = kBatch / producers;
  const std::int64_t total = per_producer * producers;
  for (auto _ : state) {
    auto [tx, rx] = unbounded_channel<std::int64_t>();
    auto receiver = rt.spawn(drain(std::move(rx), total));
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(producers));
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([sender = tx, per_producer] {
        for (std::int64_t i = 0; i < per_producer; ++i) (void)sender.send(i);
      });
    }
    for (auto& t : threads) t.join();
    benchmark::DoNotOptimize(receiver.blocking_join());
  }
  state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_ChannelThroughput)->ArgName("threads")->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

asio::awaitable<void> echo(Receiver<std::int64_t> in, Sender<std::int64_t> out) {
  while (auto v = co_await in.recv()) {
    if (!out.send(*v)) co_return;
  }
}

asio::awaitable<std::int64_t> bounce(Sender<std::int64_t> out, Receiver<std::int64_t> in, std::int64_t rounds) {
  std::int64_t sum = 0;
  for (std::int64_t i = 0; i < rounds; ++i) {
    (void)out.send(i);
    auto v = co_await in.recv();
    if (!v) break;
    sum += *v;
  }
  co_return sum;
}

constexpr std::int64_t kRounds = 10000;

void BM_PingPong(benchmark::State& state) {
  Runtime rt({.worker_threads = static_cast<std::size_t>(state.range(0)), .name = "bench"});
  rt.start();
  for (auto _ : state) {
    auto [ping_tx, ping_rx] = unbounded_channel<std::int64_t>();
    auto [pong_tx, pong_rx] = unbounded_channel<std::int64_t>();
    auto echoing = rt.spawn(echo(std::move(ping_rx), std::move(pong_tx)));
    benchmark::DoNotOptimize(rt.spawn(bounce(std::move(ping_tx), std::move(pong_rx), kRounds)).blocking_join());
    (void)echoing.blocking_join();
  }
  // One iteration is kRounds round trips: report per round trip.
  state.SetItemsProcessed(state.iterations() * kRounds);
  state.counters["round_trip"] = benchmark::Counter(static_cast<double>(state.iterations() * kRounds),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PingPong)->ArgName("workers")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
