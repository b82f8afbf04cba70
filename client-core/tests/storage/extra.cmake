# The storage tests talk to a real keyring: every test runs under keyring_session.sh (its
# own session bus, an unlocked keyring, a temporary HOME). The generic rule has already
# registered the tests without it, so that registration is dropped and made again with
# the wrapper as the launcher.
if(TARGET client_core_storage_tests)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  target_link_libraries(client_core_storage_tests PRIVATE PkgConfig::LIBSECRET)
  get_property(_storage_test_includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(FILTER _storage_test_includes EXCLUDE REGEX "/client_core_storage_tests\\[[0-9]+\\]_include\\.cmake$")
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${_storage_test_includes})
  set_property(TARGET client_core_storage_tests
               PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/keyring_session.sh)
  gtest_discover_tests(client_core_storage_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS keyring)
endif()
