# Fuzz corpus for the regression test; the libFuzzer target (clang only) lives outside
# the default build.
set(_proto_fuzz_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz)
if(TARGET duzerev_protocol_fuzz_tests)
  target_compile_definitions(duzerev_protocol_fuzz_tests PRIVATE ZUN_PROTO_FUZZ_CORPUS="${_proto_fuzz_dir}")
endif()

if(ZUN_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(WARNING "ZUN_BUILD_FUZZ needs clang (CC=clang CXX=clang++); duzerev_protocol_fuzz skipped")
  else()
    # The codec core and the generated tables only (no std::expected), plus the JSON
    # text helpers the rendering uses.
    set(_base_json ${PROJECT_SOURCE_DIR}/base/src/json)
    # One libFuzzer binary per entry point of fuzz_one.h.
    foreach(_entry fuzz_one fuzz_packets fuzz_records fuzz_signal)
      if(_entry STREQUAL "fuzz_one")
        set(_target duzerev_protocol_fuzz)
      else()
        string(REPLACE "fuzz_" "" _name ${_entry})
        set(_target duzerev_protocol_${_name}_fuzz)
      endif()
      add_executable(${_target} ${_proto_fuzz_dir}/proto_fuzz.cpp ${DUZEREV_PROTOCOL_CORE_SOURCES}
                     ${protocol_generated} ${test_schema_generated} ${_base_json}/reader.cpp ${_base_json}/writer.cpp
                     ${_base_json}/error.cpp ${_base_json}/float_text.cpp ${_base_json}/codec.cpp)
      target_include_directories(${_target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include ${ZUN_PROTO_GEN_DIR}
                                 ${ZUN_PROTO_TEST_GEN_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/base/include
                                 ${_base_json})
      target_link_libraries(${_target} PRIVATE fmt::fmt spdlog::spdlog)
      target_compile_definitions(${_target} PRIVATE SPDLOG_FMT_EXTERNAL)
      target_compile_options(${_target} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
      target_link_options(${_target} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_compile_definitions(${_target} PRIVATE ZUN_FUZZ_ENTRY=${_entry})
    endforeach()
  endif()
endif()
