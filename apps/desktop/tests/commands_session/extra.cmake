# The session commands against the fake chat service, with the client tests' set-up, and
# the session kept in a real keyring: every test runs under keyring_session.sh.
if(TARGET desktop_shell_commands_session_tests)
  target_link_libraries(desktop_shell_commands_session_tests PRIVATE zun::desktop_commands chat_server_fixture)
  target_include_directories(desktop_shell_commands_session_tests PRIVATE ${CMAKE_SOURCE_DIR}/client-core/tests/client)
  get_property(_session_test_includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(FILTER _session_test_includes EXCLUDE REGEX "/desktop_shell_commands_session_tests\\[[0-9]+\\]_include\\.cmake$")
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${_session_test_includes})
  set_property(TARGET desktop_shell_commands_session_tests PROPERTY CROSSCOMPILING_EMULATOR
               ${CMAKE_SOURCE_DIR}/client-core/tests/storage/keyring_session.sh)
  gtest_discover_tests(desktop_shell_commands_session_tests DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120 LABELS keyring)
endif()

# The end-to-end test (tests/e2e/session_e2e_test.py, registered with the others as
# e2e_session) starts a zun per stored state it restores: it gets more time than the rest.
function(zun_session_e2e_properties)
  if(TEST e2e_session)
    set_tests_properties(e2e_session PROPERTIES TIMEOUT 600 LABELS "gui;e2e;keyring")
  endif()
endfunction()
cmake_language(DEFER CALL zun_session_e2e_properties)
