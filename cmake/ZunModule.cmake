# Shared helpers for module targets and their tests.

set(ZUN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
# g++ 12 pairs an inlined operator delete with the wrong allocation function where both
# are the program's own: coroutine frames with class allocation functions (Boost.Asio's
# awaitables; GCC bug 109224) and replaced global new/delete (allocation-counting tests).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND ZUN_WARNINGS -Wno-mismatched-new-delete)
endif()

# In CI (CI=true) every warning of every target is an error; a local build still
# compiles with a new warning while it is being worked on. Sanitizer builds are left
# out: g++ warns there about the instrumentation itself (-Wtsan on every fence of
# Boost.Asio), and their code is the same that the plain build already checked.
if("$ENV{CI}" STREQUAL "true" AND ZUN_SANITIZE STREQUAL "")
  add_compile_options(-Werror)
endif()

function(zun_warnings target)
  target_compile_options(${target} PRIVATE ${ZUN_WARNINGS})
endfunction()

# zun_test(NAME name SOURCES ... LIBS ...): one GoogleTest binary, registered with CTest.
function(zun_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ZUN_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  zun_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Labels: the binary's own name, and (through the directory) the module's top folder
  # (base, client-core, ...), so that a run can pick whole modules or single binaries
  # (the sanitizer runs of .ci/run). A discovered test takes one label value only.
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" _module "${_rel}")
  if(_module STREQUAL "")
    set(_module top)
  endif()
  get_directory_property(_dir_labels LABELS)
  if(NOT _module IN_LIST _dir_labels)
    set_property(DIRECTORY APPEND PROPERTY LABELS ${_module})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${T_NAME})
  # zun_tests_<module>: builds every test binary of that module.
  if(NOT TARGET zun_tests_${_module})
    add_custom_target(zun_tests_${_module})
  endif()
  add_dependencies(zun_tests_${_module} ${T_NAME})
endfunction()

# Every folder under <module>/tests/ with *_test.cpp files becomes one test binary
# named <prefix>_<folder>_tests; a folder may add its own rules in extra.cmake. With
# AREA_PREFIX p, a folder whose library p<folder> exists links only that library.
function(zun_test_folders prefix)
  cmake_parse_arguments(T "" "AREA_PREFIX" "LIBS" ${ARGN})
  if(NOT ZUN_BUILD_TESTS)
    return()
  endif()
  file(GLOB subdirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
  foreach(sub ${subdirs})
    if(IS_DIRECTORY ${sub})
      get_filename_component(area ${sub} NAME)
      file(GLOB srcs CONFIGURE_DEPENDS ${sub}/*_test.cpp)
      if(srcs)
        set(_libs ${T_LIBS})
        if(T_AREA_PREFIX AND TARGET ${T_AREA_PREFIX}${area})
          set(_libs ${T_AREA_PREFIX}${area})
        endif()
        zun_test(NAME ${prefix}_${area}_tests SOURCES ${srcs} LIBS ${_libs})
        target_include_directories(${prefix}_${area}_tests PRIVATE ${sub})
      endif()
      if(EXISTS ${sub}/extra.cmake)
        include(${sub}/extra.cmake)
      endif()
    endif()
  endforeach()
endfunction()

# ZUN_SANITIZE=address: ASan + UBSan (every report fails); ZUN_SANITIZE=thread: TSan.
# Applies to every target of the build, libraries and tests alike.
macro(zun_sanitizers)
  if(ZUN_SANITIZE STREQUAL "address")
    set(_zun_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  elseif(ZUN_SANITIZE STREQUAL "thread")
    set(_zun_san -fsanitize=thread -fno-omit-frame-pointer)
  elseif(NOT ZUN_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ZUN_SANITIZE must be address, thread or empty, not '${ZUN_SANITIZE}'")
  endif()
  if(_zun_san)
    add_compile_options(${_zun_san})
    add_link_options(${_zun_san})
  endif()
endmacro()
