// ptt_bench [presses=1000] [idle_seconds=60]
// Latency from an XTest key press of the bound key to set_push_to_talk on the event
// thread (p50/p99 in microseconds), then the CPU time of "zun-input-hook" and "zun-input"
// over an idle period. Starts its own virtual X server.

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "desktop_input/input.h"
#include "recording.h"
#include "x_server.h"

using namespace zun::desktop::input;
using Clock = std::chrono::steady_clock;

namespace {

// Records each set_push_to_talk call with its time under a mutex and wakes waiters, so the main
// thread can measure when the event thread delivered a change.
class TimedClient final : public PttClient {
 public:
  void set_push_to_talk(bool pressed) override {
    // The time is taken before locking, so waiting for the mutex does not count toward the
    // measured latency.
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    last_ = now;
    state_ = pressed;
    ++calls_;
    changed_.notify_all();
  }
  // Reports a ControlRight binding for the hooks to watch.
  std::optional<zun::model::PttBinding> ptt_binding() override { return zun::model::PttBinding{"ControlRight", "x"}; }

  // The time of the call that made the count reach `count`.
  std::optional<Clock::time_point> wait(int count) {
    std::unique_lock lock(mutex_);
    // Gives up after five seconds without reaching the count; the time returned is that of the
    // latest call, which is the count-th one when calls arrive one at a time, as main drives them.
    if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return calls_ >= count; })) return std::nullopt;
    return last_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point last_;
  bool state_ = false;
  int calls_ = 0;
};

// User plus system time of this process's threads with the given name, in clock ticks.
long long thread_ticks(const std::string& name) {
  long long total = 0;
  // Each entry under /proc/self/task is a thread of this process; -1 means the directory could not
  // be opened.
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    // Skips the . and .. entries.
    if (entry->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream comm(base + "/comm");
    std::string got;
    std::getline(comm, got);
    if (got != name) continue;
    std::ifstream stat(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread name in stat sits in parentheses and may contain spaces, so parsing starts two
    // characters past the last ')', at field 3.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // Reads fields 3 to 15 in order; fields 14 and 15 of the stat line are utime and stime, in
    // clock ticks.
    for (int i = 3; i <= 15; ++i) {
      rest >> field;
      if (i == 14) utime = std::stoll(field);
      if (i == 15) stime = std::stoll(field);
    }
    // Threads that share the name are summed together.
    total += utime + stime;
  }
  closedir(dir);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  testing::XServer x(false);
  auto client = std::make_shared<TimedClient>();
  auto viewers = std::make_shared<testing::CountingViewers>();
  HookOptions options;
  options.display = x.name();
  auto input = install_hooks(client, viewers, options);
  // Startup check: a click at (10, 10) must raise the viewers' lookup count within 100 ms, retried
  // through the outer wait_for, before any timing starts.
  if (!testing::wait_for([&] {
        const int before = viewers->lookups();
        x.click_at(10, 10);
        return testing::wait_for([&] { return viewers->lookups() > before; }, std::chrono::milliseconds(100));
      })) {
    std::fprintf(stderr, "the hooks did not start\n");
    return 1;
  }

  // The keycode sent through XTest as the bound key.
  constexpr unsigned kControlR = 105;
  std::vector<double> micros;
  // Every press and every release produces one call, so the count expected after press i is 2i +
  // 1, and after its release 2i + 2.
  int calls = 0;
  for (int i = 0; i < presses; ++i) {
    // Taken before the key event is sent, so the latency includes sending the event and the hook's
    // delivery of it.
    const auto sent = Clock::now();
    x.key(kControlR, true);
    const auto seen = client->wait(++calls);
    if (!seen) {
      std::fprintf(stderr, "press %d was not seen\n", i);
      return 1;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(*seen - sent).count());
    x.key(kControlR, false);
    // The release must be seen too, or the next press would be matched against the release's call.
    if (!client->wait(++calls)) return 1;
  }
  std::sort(micros.begin(), micros.end());
  // Nearest rank by truncation: with 1,000 presses p50 is element 499 (0.5 × 999 = 499.5) and p99
  // is element 989 (0.99 × 999 = 989.01).
  const auto at = [&](double q) { return micros[static_cast<std::size_t>(q * (micros.size() - 1))]; };
  std::printf("press -> set_push_to_talk over %d presses: p50 %.0f us, p99 %.0f us, max %.0f us\n", presses, at(0.5),
              at(0.99), micros.back());

  // Samples are taken right before and after the idle sleep; the difference is the CPU the two
  // threads used while no key was pressed.
  const long long hook0 = thread_ticks("zun-input-hook"), event0 = thread_ticks("zun-input");
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const long long hook1 = thread_ticks("zun-input-hook"), event1 = thread_ticks("zun-input");
  // Converts ticks to milliseconds, e.g. 100 ticks per second gives 10 ms per tick.
  const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("idle %d s: CPU zun-input-hook %.0f ms, zun-input %.0f ms\n", idle_seconds, (hook1 - hook0) * tick_ms,
              (event1 - event0) * tick_ms);
  std::fflush(stdout);
  // Output is flushed first because _Exit ends the process without running destructors, atexit
  // handlers or stdio flushing, so the hooks and the X server are not torn down.
  std::_Exit(0);
}
