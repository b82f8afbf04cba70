#pragma once
// The hooks, their threads and the GTK thread run until the process ends, as in the
// program: end the test process without destroying statics under them.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace zun::desktop::input::testing {

class QuickExit final : public ::testing::EmptyTestEventListener {
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(unit.Passed() ? 0 : 1);
  }
};

inline const bool kQuickExitInstalled = (::testing::UnitTest::GetInstance()->listeners().Append(new QuickExit), true);

}  // namespace zun::desktop::input::testing
