#include "base/async/runtime.h"

#include <boost/asio/strand.hpp>

#include "base/async/detail/waiter.h"
#include "base/async/thread_name.h"

namespace zun::async {

namespace asio = boost::asio;

namespace {
thread_local const Runtime* t_current_runtime = nullptr;
}

Runtime::Runtime(RuntimeOptions options)
    : options_(std::move(options)), io_(static_cast<int>(options_.worker_threads == 0 ? 1 : options_.worker_threads)) {
  // Services shut down in the reverse order of their creation. Creating them here fixes
  // that order: the blocking pool joins its threads first, then parked waiters are dropped,
  // then strands, then the scheduler destroys whatever those posted.
  (void)asio::make_strand(io_);
  (void)asio::use_service<detail::OpRegistry>(io_);
  asio::make_service<BlockingPool>(io_, options_.max_blocking_threads, "zun-" + options_.name + "-blk");
}

Runtime::~Runtime() {
  stop();
  join();
}

void Runtime::start() {
  std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  if (stopped_) return;
  work_.emplace(io_.get_executor());
  const std::size_t n = options_.worker_threads == 0 ? 1 : options_.worker_threads;
  for (std::size_t i = 0; i < n; ++i) {
    workers_.emplace_back([this, i] {
      set_current_thread_name("zun-" + options_.name + "-" + std::to_string(i));
      t_current_runtime = this;
      io_.run();
      t_current_runtime = nullptr;
    });
  }
}

void Runtime::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  work_.reset();
  io_.stop();
}

void Runtime::join() {
  if (on_worker_thread()) return;  // a worker cannot wait for itself
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

bool Runtime::running() const {
  std::lock_guard lock(mutex_);
  return started_ && !stopped_;
}

bool Runtime::on_worker_thread() const { return t_current_runtime == this; }

}  // namespace zun::async
