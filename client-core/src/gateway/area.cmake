# The gateway speaks WebSocket through Boost.Beast over OpenSSL; both stay inside
# src/gateway/gateway_socket.cpp.
find_package(OpenSSL 3 REQUIRED)
target_link_libraries(client_core PRIVATE Boost::headers OpenSSL::SSL OpenSSL::Crypto)
