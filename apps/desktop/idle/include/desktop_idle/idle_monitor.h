#pragma once
// The idle monitor: the thread "zun-idle" asks the X server how long the user has not
// touched keyboard or mouse, and reports idle or active to the client core on every pass
// (the core lets only changes through).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "base/error.h"

namespace zun::desktop::idle {

inline constexpr std::chrono::milliseconds kIdleThreshold{600'000};
inline constexpr std::chrono::milliseconds kIdlePeriod{5'000};

// Where the idle flag goes: the client core's set_idle.
class IdleSink {
 public:
  virtual ~IdleSink() = default;
  virtual void set_idle(bool idle) = 0;
};

// Time since the last input; nullopt when it cannot be read this pass.
using IdleSource = std::function<std::optional<std::chrono::milliseconds>()>;

struct IdleConfig {
  std::chrono::milliseconds period = kIdlePeriod;
  std::chrono::milliseconds threshold = kIdleThreshold;
};

constexpr bool is_idle(std::chrono::milliseconds since_input, std::chrono::milliseconds threshold) {
  return since_input >= threshold;
}

// One pass: reads the source and reports to the sink; a failed read reports nothing.
void idle_pass(const IdleSource& source, IdleSink& sink, std::chrono::milliseconds threshold);

// The X screen-saver extension on a display of its own, opened on first use on the
// calling thread (and again on a later pass if that failed).
IdleSource x_screensaver_source();

// Starts "zun-idle": a pass at once, then one after each period. The thread is never
// joined; `stop` exists for tests. Fails when the thread cannot be created.
Result<void, TextError> start_idle_monitor(std::shared_ptr<IdleSink> sink, IdleConfig config = {},
                                           IdleSource source = x_screensaver_source(), std::stop_token stop = {});

}  // namespace zun::desktop::idle
