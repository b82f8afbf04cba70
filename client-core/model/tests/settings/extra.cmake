# The golden settings files are compared byte for byte.
if(TARGET client_model_settings_tests)
  target_compile_definitions(client_model_settings_tests
    PRIVATE ZUN_SETTINGS_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/settings/golden")
endif()
