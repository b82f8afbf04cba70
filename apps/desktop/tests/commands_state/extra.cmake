# The state group's handlers through the dispatcher, against the fake chat service, with
# sessions in a real keyring (the client core tests' wrapper and fixtures).
if(TARGET desktop_shell_commands_state_tests)
  target_link_libraries(desktop_shell_commands_state_tests PRIVATE chat_server_fixture)
  target_include_directories(desktop_shell_commands_state_tests PRIVATE
    ${CMAKE_SOURCE_DIR}/client-core/tests/client ${CMAKE_SOURCE_DIR}/client-core/tests/messages)
  get_property(_state_test_includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(FILTER _state_test_includes EXCLUDE REGEX "/desktop_shell_commands_state_tests\\[[0-9]+\\]_include\\.cmake$")
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${_state_test_includes})
  set_property(TARGET desktop_shell_commands_state_tests
               PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/client-core/tests/storage/keyring_session.sh)
  gtest_discover_tests(desktop_shell_commands_state_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS keyring)
endif()
