// Built with NDEBUG like the rest of the program and with our public headers only: the
// runtime's layout must not depend on how the caller was compiled.
#ifndef NDEBUG
#error "this file must be compiled with NDEBUG"
#endif

#include <gtest/gtest.h>

#include "webrtc_bridge/runtime.h"
#include "webrtc_bridge/session.h"

namespace {

using zun::duzerev_ffi::RtcRuntime;

// A hundred create-and-destroy cycles check that each runtime's three threads carry their names
// and run calls, and that no runtime outlives its handle.
TEST(AbiGuard, RuntimeThreadsFromAnNdebugCaller) {
  for (int cycle = 0; cycle < 100; ++cycle) {
    auto rt = RtcRuntime::create();
    ASSERT_EQ(rt->network_thread().name(), "network_thread");
    ASSERT_EQ(rt->worker_thread().name(), "worker_thread");
    ASSERT_EQ(rt->signaling_thread().name(), "signaling_thread");
    if (cycle == 0) {
      EXPECT_EQ(rt->network_thread().os_name(), "network_thread");
      EXPECT_EQ(rt->worker_thread().os_name(), "worker_thread");
      // The OS-level name is expected to be cut to 15 characters, so "signaling_thread" reads back
      // as "signaling_threa".
      EXPECT_EQ(rt->signaling_thread().os_name(), "signaling_threa");
    }
    int hops = 0;
    // blocking_call returns only after the lambda has run on that thread, so hops needs no
    // locking.
    rt->signaling_thread().blocking_call([&] { ++hops; });
    rt->worker_thread().blocking_call([&] { ++hops; });
    rt->network_thread().blocking_call([&] { ++hops; });
    ASSERT_EQ(hops, 3);
  }
  EXPECT_EQ(RtcRuntime::live_count(), 0);
}

TEST(AbiGuard, DescriptionsFromAnNdebugCaller) {
  using namespace zun::libwebrtc;
  auto candidate = IceCandidate::parse("0", 0, "candidate:1 1 udp 2122260223 127.0.0.1 5000 typ host");
  ASSERT_TRUE(candidate.has_value());
  EXPECT_EQ(candidate->sdp_mid(), "0");
  // A body that stops after "v=0" fails to parse, and its error text carries the fixed prefix.
  auto broken = SessionDescription::parse("v=0\r\nbroken", SdpType::Offer);
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().to_string().starts_with("Failed to parse sdp: "));
}

}  // namespace
