# Fuzz corpus for the regression test; the libFuzzer target (clang only) and the
# benchmark live outside the default build.
set(_json_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/json)
if(TARGET base_json_tests)
  target_compile_definitions(base_json_tests PRIVATE ZUN_JSON_FUZZ_CORPUS="${_json_tests_dir}/fuzz/corpus")
  find_package(nlohmann_json 3 QUIET)
  if(nlohmann_json_FOUND)
    target_link_libraries(base_json_tests PRIVATE nlohmann_json::nlohmann_json)
    target_compile_definitions(base_json_tests PRIVATE ZUN_HAVE_NLOHMANN_JSON=1)
  endif()
endif()

if(ZUN_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(WARNING "ZUN_BUILD_FUZZ needs clang (CC=clang CXX=clang++); base_json_fuzz skipped")
  else()
    # Only the reader's own sources: they stay within what clang 14 compiles.
    set(_json_src ${CMAKE_CURRENT_SOURCE_DIR}/src/json)
    add_executable(base_json_fuzz ${_json_tests_dir}/fuzz/reader_fuzz.cpp ${_json_src}/reader.cpp
                                  ${_json_src}/writer.cpp ${_json_src}/error.cpp ${_json_src}/float_text.cpp
                                  ${_json_src}/codec.cpp)
    target_include_directories(base_json_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include ${_json_src}
                                                      ${_json_tests_dir})
    target_link_libraries(base_json_fuzz PRIVATE fmt::fmt)
    target_compile_options(base_json_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
    target_link_options(base_json_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  endif()
endif()
