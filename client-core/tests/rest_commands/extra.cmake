# The command road runs against the fake chat service, signed in with a real keyring (see
# ../client/extra.cmake).
if(TARGET client_core_rest_commands_tests)
  target_link_libraries(client_core_rest_commands_tests PRIVATE chat_server_fixture)
  get_property(_rest_commands_test_includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(FILTER _rest_commands_test_includes EXCLUDE REGEX "/client_core_rest_commands_tests\\[[0-9]+\\]_include\\.cmake$")
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${_rest_commands_test_includes})
  set_property(TARGET client_core_rest_commands_tests
               PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../storage/keyring_session.sh)
  gtest_discover_tests(client_core_rest_commands_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS keyring)
endif()
