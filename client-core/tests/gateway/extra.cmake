# The gateway tests run the real gateway against the fake chat service (and its binary).
if(TARGET client_core_gateway_tests)
  target_link_libraries(client_core_gateway_tests PRIVATE chat_server_fixture)
  target_compile_definitions(client_core_gateway_tests PRIVATE
    ZUN_CHAT_SERVER_BIN="$<TARGET_FILE:zun-chat-server>")
  add_dependencies(client_core_gateway_tests zun-chat-server)
endif()
if(TARGET client_core_gateway_tests)
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(client_core_gateway_tests PRIVATE nlohmann_json::nlohmann_json)
endif()
if(TARGET client_core_gateway_tests)
  target_compile_definitions(client_core_gateway_tests PRIVATE
    ZUN_CHAT_SCENARIO="${PROJECT_SOURCE_DIR}/tests/fixtures/chat-server/scenarios/demo.json")
endif()
