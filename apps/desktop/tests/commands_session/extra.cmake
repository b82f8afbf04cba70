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

# End to end: the page's calls through the real zun to zun-chat-server, in a keyring of
# their own.
if(TARGET zun AND TARGET zun-chat-server)
  find_package(Python3 COMPONENTS Interpreter)
  find_program(ZUN_WEBKIT_DRIVER WebKitWebDriver)
  if(Python3_FOUND AND ZUN_WEBKIT_DRIVER)
    add_test(NAME e2e_session
             COMMAND ${CMAKE_SOURCE_DIR}/client-core/tests/storage/keyring_session.sh ${Python3_EXECUTABLE}
                     ${CMAKE_SOURCE_DIR}/tests/e2e/session_e2e_test.py)
    set_tests_properties(e2e_session PROPERTIES TIMEOUT 600 LABELS "gui;e2e;keyring"
      ENVIRONMENT "ZUN_BIN=$<TARGET_FILE:zun>;ZUN_CHAT_SERVER=$<TARGET_FILE:zun-chat-server>")
  endif()
endif()
