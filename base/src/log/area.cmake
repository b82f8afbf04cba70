# base_log: spdlog with the external fmt.
target_link_libraries(base_log PUBLIC spdlog::spdlog)
target_compile_definitions(base_log PUBLIC SPDLOG_FMT_EXTERNAL)
