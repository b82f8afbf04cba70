# The HTTP client's tests talk to the fake chat service (a test fixture, never a link of base).
target_link_libraries(base_http_tests PRIVATE chat_server_fixture)
