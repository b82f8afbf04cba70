# base_url: international host names through libidn2 (UTS #46 mapping, non-transitional).
find_package(PkgConfig REQUIRED)
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
target_link_libraries(base_url PRIVATE PkgConfig::IDN2)
