# The golden documents live beside the tests; the layout test walks them.
if(TARGET client_model_records_tests)
  target_compile_definitions(client_model_records_tests
    PRIVATE ZUN_MODEL_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
endif()
