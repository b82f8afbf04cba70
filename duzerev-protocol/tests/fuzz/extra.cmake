# Fuzz corpus for the regression test; the libFuzzer target (clang only) lives outside
# the default build.
set(_proto_fuzz_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz)
if(TARGET duzerev_protocol_fuzz_tests)
  target_compile_definitions(duzerev_protocol_fuzz_tests PRIVATE ZUN_PROTO_FUZZ_CORPUS="${_proto_fuzz_dir}/corpus")
endif()

if(ZUN_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(WARNING "ZUN_BUILD_FUZZ needs clang (CC=clang CXX=clang++); duzerev_protocol_fuzz skipped")
  else()
    # The codec core and the generated tables only (no std::expected), plus the JSON
    # text helpers the rendering uses.
    set(_base_json ${PROJECT_SOURCE_DIR}/base/src/json)
    add_executable(duzerev_protocol_fuzz ${_proto_fuzz_dir}/proto_fuzz.cpp ${DUZEREV_PROTOCOL_CORE_SOURCES}
                   ${protocol_generated} ${test_schema_generated} ${_base_json}/reader.cpp ${_base_json}/writer.cpp
                   ${_base_json}/error.cpp ${_base_json}/float_text.cpp ${_base_json}/codec.cpp)
    target_include_directories(duzerev_protocol_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include ${ZUN_PROTO_GEN_DIR}
                               ${ZUN_PROTO_TEST_GEN_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/base/include
                               ${_base_json})
    target_link_libraries(duzerev_protocol_fuzz PRIVATE fmt::fmt spdlog::spdlog)
    target_compile_definitions(duzerev_protocol_fuzz PRIVATE SPDLOG_FMT_EXTERNAL)
    target_compile_options(duzerev_protocol_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
    target_link_options(duzerev_protocol_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  endif()
endif()
