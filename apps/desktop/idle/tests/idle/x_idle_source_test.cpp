// The X screen-saver source against a real virtual X server.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "desktop_idle/idle_monitor.h"

using namespace std::chrono_literals;

namespace {

// Starts a private Xvfb for each test and points DISPLAY at it; the test also runs xdotool from
// the path.
class XvfbSource : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Xvfb writes the display number it picks to this pipe end, so no fixed number can clash with
    // another server.
    const std::string fd = std::to_string(fds[1]);
    xvfb_ = fork();
    if (xvfb_ == 0) {
      // Without -noreset the server resets when its last client (xdotool) leaves and refuses
      // connections meanwhile.
      close(fds[0]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      // Reached only when exec fails; _exit leaves the child without running the parent's exit
      // handlers.
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // End of file before any digit means Xvfb could not start or left at once.
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
  }
  void TearDown() override {
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      // Waiting reaps the server, so it is gone before the next test starts its own.
      waitpid(xvfb_, nullptr, 0);
    }
  }
  void move_pointer(int x, int y) {
    const std::string command =
        "DISPLAY=" + display_ + " xdotool mousemove " + std::to_string(x) + " " + std::to_string(y);
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  pid_t xvfb_ = 0;
  std::string display_;
};

TEST_F(XvfbSource, IdleTimeGrowsWithoutInputAndDropsAfterPointerMotion) {
  const auto source = zun::desktop::idle::x_screensaver_source();
  // A fresh pointer move gives a known, recent start for the idle time.
  move_pointer(10, 10);
  const auto first = source();
  ASSERT_TRUE(first.has_value());
  std::this_thread::sleep_for(400ms);
  const auto later = source();
  ASSERT_TRUE(later.has_value());
  // After 400 ms without input the idle time should grow by at least 300 ms, which leaves room for
  // timing slack.
  EXPECT_GE(*later - *first, 300ms);
  move_pointer(200, 150);
  const auto after_input = source();
  ASSERT_TRUE(after_input.has_value());
  // Pointer motion resets the server's idle time, so the new reading falls below the earlier one.
  EXPECT_LT(*after_input, *later);
}

}  // namespace
