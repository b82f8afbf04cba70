# The golden documents live beside the tests; the golden runner uses the registry of
# `zun-model`, one CTest runs the real binary on a few documents, and the fuzz corpus
# runs as a regression test. The libFuzzer targets (clang only) are outside the default
# build.
set(_records_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/records)
if(TARGET client_model_records_tests)
  target_compile_definitions(client_model_records_tests
    PRIVATE ZUN_MODEL_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures"
            ZUN_MODEL_FUZZ_CORPUS="${_records_tests_dir}/fuzz/corpus")
  target_link_libraries(client_model_records_tests PRIVATE client_model_registry)
endif()

if(ZUN_BUILD_TESTS)  # zun-model is defined later, in tools/
  add_test(NAME client_model_zun_model_cli
           COMMAND bash ${_records_tests_dir}/zun_model_cli_test.sh $<TARGET_FILE:zun-model>
                   ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures)
endif()

if(ZUN_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(WARNING "ZUN_BUILD_FUZZ needs clang (CC=clang CXX=clang++); model fuzz targets skipped")
  else()
    # Only the reader's sources and the model's codecs: they stay within what clang 14 compiles.
    set(_json_src ${PROJECT_SOURCE_DIR}/base/src/json)
    set(_model_src ${CMAKE_CURRENT_SOURCE_DIR}/src)
    foreach(_doc snapshot messages voice_join)
      set(_t client_model_${_doc}_fuzz)
      add_executable(${_t} ${_records_tests_dir}/fuzz/${_doc}_fuzz.cpp
                           ${_json_src}/reader.cpp ${_json_src}/writer.cpp ${_json_src}/error.cpp
                           ${_json_src}/float_text.cpp ${_json_src}/codec.cpp
                           ${_model_src}/snowflake.cpp ${_model_src}/permissions.cpp ${_model_src}/timestamp.cpp)
      target_include_directories(${_t} PRIVATE ${PROJECT_SOURCE_DIR}/base/include ${_json_src}
                                               ${CMAKE_CURRENT_SOURCE_DIR}/include ${_records_tests_dir}/fuzz)
      target_link_libraries(${_t} PRIVATE fmt::fmt spdlog::spdlog)
      target_compile_options(${_t} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
      target_link_options(${_t} PRIVATE -fsanitize=fuzzer,address,undefined)
    endforeach()
  endif()
endif()
