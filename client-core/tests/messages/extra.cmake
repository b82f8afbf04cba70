# Against the fake chat service, with sessions in a real keyring (as the client tests).
if(TARGET client_core_messages_tests)
  target_link_libraries(client_core_messages_tests PRIVATE chat_server_fixture)
  target_include_directories(client_core_messages_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../client)
  get_property(_messages_test_includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(FILTER _messages_test_includes EXCLUDE REGEX "/client_core_messages_tests\\[[0-9]+\\]_include\\.cmake$")
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${_messages_test_includes})
  set_property(TARGET client_core_messages_tests
               PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../storage/keyring_session.sh)
  gtest_discover_tests(client_core_messages_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS keyring)
endif()
