# base_http: libcurl's multi interface on its own thread; OpenSSL to add a test CA to a
# connection's trust store.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
find_package(OpenSSL 3 REQUIRED)
target_link_libraries(base_http PUBLIC base_async PRIVATE base_log PkgConfig::CURL OpenSSL::SSL OpenSSL::Crypto)
