# The façade's background work (sender, catch-up) waits with Asio's parallel groups.
target_link_libraries(client_core PUBLIC zun::base_async)
