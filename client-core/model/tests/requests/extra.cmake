# The golden tables live beside the tests.
if(TARGET client_model_requests_tests)
  target_compile_definitions(client_model_requests_tests
    PRIVATE ZUN_REQUESTS_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures-requests")
endif()
