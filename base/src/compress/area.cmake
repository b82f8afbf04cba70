# base_compress: zlib's deflate with gzip framing.
find_package(ZLIB REQUIRED)
target_link_libraries(base_compress PRIVATE ZLIB::ZLIB)
