// Probes of what g++ 12 destroys twice when it is written inside a co_await expression:
// an aggregate temporary passed by value or by const&, and a capturing lambda. Each probe
// names the value first, as the rule asks. Built with -DZUN_PROBE_UNNAMED (and
// ZUN_SANITIZE=address) the same probes write the value inside the co_await and the
// sanitizer reports the double free: that is what the source check keeps out of the tree.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "async_test_util.h"
#include "base/async/runtime.h"

namespace {

namespace asio = boost::asio;
using namespace zun::async;

struct Message {
  std::string content;
  std::vector<int> tags;
};

asio::awaitable<std::size_t> take_by_value(Message m) {
  co_await zun::async::testing::yield_now();
  co_return m.content.size() + m.tags.size();
}

asio::awaitable<std::size_t> take_by_ref(const Message& m) {
  co_await zun::async::testing::yield_now();
  co_return m.content.size() + m.tags.size();
}

template <class F>
asio::awaitable<std::size_t> call(F f) {
  co_await zun::async::testing::yield_now();
  co_return f();
}

asio::awaitable<std::size_t> probe_by_value(std::string text, std::vector<int> tags) {
#ifdef ZUN_PROBE_UNNAMED
  co_return co_await take_by_value(Message{.content = text, .tags = tags});  // co-await-probe
#else
  Message m{.content = text, .tags = tags};
  co_return co_await take_by_value(std::move(m));
#endif
}

asio::awaitable<std::size_t> probe_by_ref(std::string text, std::vector<int> tags) {
#ifdef ZUN_PROBE_UNNAMED
  co_return co_await take_by_ref(Message{.content = text, .tags = tags});  // co-await-probe
#else
  const Message m{.content = text, .tags = tags};
  co_return co_await take_by_ref(m);
#endif
}

asio::awaitable<std::size_t> probe_lambda(std::string text) {
#ifdef ZUN_PROBE_UNNAMED
  co_return co_await call([text] { return text.size(); });  // co-await-probe
#else
  auto job = [text] { return text.size(); };
  co_return co_await call(job);
#endif
}

// Longer than any small-string buffer, so the text lives on the heap.
const std::string kText(64, 'x');

TEST(CoAwaitProbe, AggregateTemporaryByValue) {
  Runtime rt({.worker_threads = 1});
  EXPECT_EQ(rt.block_on(probe_by_value(kText, {1, 2})).value(), 66u);
}

TEST(CoAwaitProbe, AggregateTemporaryByConstRef) {
  Runtime rt({.worker_threads = 1});
  EXPECT_EQ(rt.block_on(probe_by_ref(kText, {1, 2})).value(), 66u);
}

TEST(CoAwaitProbe, CapturingLambda) {
  Runtime rt({.worker_threads = 1});
  EXPECT_EQ(rt.block_on(probe_lambda(kText)).value(), 64u);
}

}  // namespace
