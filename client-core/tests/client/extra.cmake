# The client tests run against the fake chat service and keep sessions in a real keyring:
# every test runs under the storage tests' keyring_session.sh (its own session bus, an
# unlocked keyring, a temporary HOME).
if(TARGET client_core_client_tests)
  target_link_libraries(client_core_client_tests PRIVATE chat_server_fixture)
  get_property(_client_test_includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(FILTER _client_test_includes EXCLUDE REGEX "/client_core_client_tests\\[[0-9]+\\]_include\\.cmake$")
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${_client_test_includes})
  set_property(TARGET client_core_client_tests
               PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../storage/keyring_session.sh)
  gtest_discover_tests(client_core_client_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS keyring)
endif()
# The upload tests hash what they send with OpenSSL, as the fake service does.
if(TARGET client_core_client_tests)
  find_package(OpenSSL 3 REQUIRED)
  target_link_libraries(client_core_client_tests PRIVATE OpenSSL::Crypto)
endif()
