# The model-oracle test runs the fake chat service in-process and reads its gateway with
# the fixture's test client (Beast, nlohmann-json).
if(TARGET client_core_store_tests)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(OpenSSL 3 REQUIRED)
  target_link_libraries(client_core_store_tests PRIVATE
    chat_server_fixture Boost::headers nlohmann_json::nlohmann_json OpenSSL::SSL OpenSSL::Crypto)
  target_include_directories(client_core_store_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/chat-server/tests)
  target_compile_definitions(client_core_store_tests PRIVATE BOOST_ASIO_NO_DEPRECATED)
endif()
