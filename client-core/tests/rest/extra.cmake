# The REST tests run against the fake chat service and hash bodies with OpenSSL.
find_package(OpenSSL 3 REQUIRED)
target_link_libraries(client_core_rest_tests PRIVATE chat_server_fixture OpenSSL::Crypto)
target_compile_definitions(client_core_rest_tests PRIVATE ZUN_TINYPROXY="/usr/bin/tinyproxy")
