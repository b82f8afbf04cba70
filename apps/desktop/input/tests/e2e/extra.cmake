# The real zun with a push-to-talk binding in its preferences. zun is defined after this
# folder, so the test is added once the desktop folder is done.
function(zun_input_e2e_test)
  if(TARGET zun)
    find_package(Python3 COMPONENTS Interpreter)
    add_test(NAME desktop_input_ptt_e2e
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/input/tests/e2e/ptt_e2e_test.py)
    set_tests_properties(desktop_input_ptt_e2e PROPERTIES TIMEOUT 200 LABELS gui
      ENVIRONMENT "ZUN_BIN=$<TARGET_FILE:zun>;ZUN_XHARNESS_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tests/gui")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/.. CALL zun_input_e2e_test)
