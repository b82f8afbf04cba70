# Source checks that run with the tests: the page's types and the C++ format.

# svelte-check over web/ with its strict tsconfig.json: .svelte and .ts alike.
find_program(ZUN_NPM npm REQUIRED)
add_test(NAME web_types COMMAND ${ZUN_NPM} run check --prefix ${CMAKE_SOURCE_DIR}/web --silent)
set_tests_properties(web_types PROPERTIES TIMEOUT 300 LABELS web)

# Every tracked C++ file as .clang-format has it (tools/format.sh formats them).
option(ZUN_FORMAT_CHECK "Test that tracked C++ files are formatted" ON)
if(ZUN_FORMAT_CHECK)
  find_program(ZUN_CLANG_FORMAT clang-format REQUIRED)
  add_test(NAME cpp_format COMMAND ${CMAKE_SOURCE_DIR}/tools/format.sh --check)
  set_tests_properties(cpp_format PROPERTIES TIMEOUT 300 LABELS format
                       ENVIRONMENT CLANG_FORMAT=${ZUN_CLANG_FORMAT})
endif()
