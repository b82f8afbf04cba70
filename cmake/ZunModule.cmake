# Shared helpers for module targets and their tests.

set(ZUN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)

function(zun_warnings target)
  target_compile_options(${target} PRIVATE ${ZUN_WARNINGS})
endfunction()

# zun_test(NAME name SOURCES ... LIBS ...): one GoogleTest binary, registered with CTest.
function(zun_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ZUN_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  zun_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# Every folder under <module>/tests/ with *_test.cpp files becomes one test binary
# named <prefix>_<folder>_tests; a folder may add its own rules in extra.cmake.
function(zun_test_folders prefix)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB subdirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
  foreach(sub ${subdirs})
    if(IS_DIRECTORY ${sub})
      get_filename_component(area ${sub} NAME)
      file(GLOB srcs CONFIGURE_DEPENDS ${sub}/*_test.cpp)
      if(srcs)
        zun_test(NAME ${prefix}_${area}_tests SOURCES ${srcs} LIBS ${T_LIBS})
        target_include_directories(${prefix}_${area}_tests PRIVATE ${sub})
      endif()
      if(EXISTS ${sub}/extra.cmake)
        include(${sub}/extra.cmake)
      endif()
    endif()
  endforeach()
endfunction()
