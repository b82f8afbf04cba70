# zlib's inflate reads the streams back in the tests.
if(TARGET base_compress_tests)
  find_package(ZLIB REQUIRED)
  target_link_libraries(base_compress_tests PRIVATE ZLIB::ZLIB)
endif()
