# Fuzz corpus for the regression test; the libFuzzer target (clang only) and the
# benchmark live outside the default build.
set(_json_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/json)
if(TARGET base_json_tests)
  target_compile_definitions(base_json_tests PRIVATE ZUN_JSON_FUZZ_CORPUS="${_json_tests_dir}/fuzz/corpus"
                                                     ZUN_JSON_PARSED_FUZZ_CORPUS="${_json_tests_dir}/fuzz/parsed_corpus")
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
    # base_json_fuzz: text in, written out and read back; base_json_parsed_fuzz:
    # parse-then-decode (corpus in fuzz/parsed_corpus).
    set(_json_src ${CMAKE_CURRENT_SOURCE_DIR}/src/json)
    foreach(_fuzz reader parsed)
      if(_fuzz STREQUAL "reader")
        set(_t base_json_fuzz)
      else()
        set(_t base_json_${_fuzz}_fuzz)
      endif()
      add_executable(${_t} ${_json_tests_dir}/fuzz/${_fuzz}_fuzz.cpp ${_json_src}/reader.cpp
                           ${_json_src}/writer.cpp ${_json_src}/error.cpp ${_json_src}/float_text.cpp
                           ${_json_src}/codec.cpp)
      target_include_directories(${_t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include ${_json_src} ${_json_tests_dir})
      target_link_libraries(${_t} PRIVATE fmt::fmt)
      target_compile_options(${_t} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
      target_link_options(${_t} PRIVATE -fsanitize=fuzzer,address,undefined)
    endforeach()
  endif()
endif()
