# base_async logs a failed task through base/log.
target_link_libraries(base_async PUBLIC base_log)
