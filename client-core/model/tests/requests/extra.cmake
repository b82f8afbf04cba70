# The golden tables live beside the tests; the frame fuzz corpus runs as a regression test.
# The libFuzzer target over the frame reader (clang only) is outside the default build.
set(_requests_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/requests)
if(TARGET client_model_requests_tests)
  target_compile_definitions(client_model_requests_tests
    PRIVATE ZUN_REQUESTS_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures-requests"
            ZUN_FRAME_FUZZ_CORPUS="${_requests_tests_dir}/fuzz/corpus")
endif()

if(ZUN_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(WARNING "ZUN_BUILD_FUZZ needs clang (CC=clang CXX=clang++); client_model_frame_fuzz skipped")
  else()
    # The frame reader needs the event table and so the whole model; clang 14 lacks
    # std::expected, which fuzz/compat supplies to this target alone.
    set(_frame_model_src)
    foreach(_src gateway_frame gateway_event snowflake permissions timestamp plan_id)
      list(APPEND _frame_model_src ${CMAKE_CURRENT_SOURCE_DIR}/src/${_src}.cpp)
    endforeach()
    set(_json_src ${PROJECT_SOURCE_DIR}/base/src/json)
    add_executable(client_model_frame_fuzz ${_requests_tests_dir}/fuzz/gateway_frame_fuzz.cpp ${_frame_model_src}
                   ${_json_src}/reader.cpp ${_json_src}/writer.cpp ${_json_src}/error.cpp
                   ${_json_src}/float_text.cpp ${_json_src}/codec.cpp ${_json_src}/api.cpp)
    target_include_directories(client_model_frame_fuzz BEFORE PRIVATE ${_requests_tests_dir}/fuzz/compat)
    target_include_directories(client_model_frame_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/base/include ${_json_src}
                               ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/src
                               ${_requests_tests_dir}/fuzz)
    target_link_libraries(client_model_frame_fuzz PRIVATE fmt::fmt spdlog::spdlog)
    target_compile_options(client_model_frame_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
    target_link_options(client_model_frame_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  endif()
endif()
