# The golden documents of the User and Guild records check the reader's positions.
if(TARGET client_model_ids_tests)
  target_compile_definitions(client_model_ids_tests
    PRIVATE ZUN_MODEL_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
endif()
