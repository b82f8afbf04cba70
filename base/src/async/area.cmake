# base_async: Asio coroutines and threads; logs a failed task through base/log.
target_link_libraries(base_async PUBLIC Boost::headers Threads::Threads base_log)
target_compile_definitions(base_async PUBLIC BOOST_ASIO_NO_DEPRECATED)
