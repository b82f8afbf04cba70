# The gateway tests run the real gateway against the fake chat service (and its binary).
if(TARGET client_core_gateway_tests)
  target_link_libraries(client_core_gateway_tests PRIVATE chat_server_fixture)
  target_compile_definitions(client_core_gateway_tests PRIVATE
    ZUN_CHAT_SERVER_BIN="$<TARGET_FILE:zun-chat-server>")
  add_dependencies(client_core_gateway_tests zun-chat-server)
endif()
