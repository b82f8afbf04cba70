# All WebRTC tests live in this one binary (each binary carries most of the library).
target_link_libraries(webrtc_bridge_rtc_tests PRIVATE webrtc_native)
target_include_directories(webrtc_bridge_rtc_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_definitions(webrtc_bridge_rtc_tests PRIVATE
  ZUN_RTC_SDP_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/rtc/fixtures/sdp"
  ZUN_WRTC_PEER_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/rtc/wrtc-peer")
# The ABI guard sees only our public headers and is built the way the rest of the
# program is: with NDEBUG.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/tests/rtc/abi_guard_test.cpp
                            PROPERTIES COMPILE_OPTIONS -DNDEBUG)

# The library brings its own OpenH264, libyuv and audio processing: Debian's copies
# beside it clash. And nothing outside this module may include its headers.
add_test(NAME webrtc_bridge_link_and_include_guard
         COMMAND ${CMAKE_COMMAND} -DBUILD_NINJA=${CMAKE_BINARY_DIR}/build.ninja
                 -DSOURCE_ROOT=${CMAKE_SOURCE_DIR}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/rtc/guard.cmake)
