# The real zun under Xvfb + openbox, and ./run.sh.
if(TARGET zun)
  find_package(Python3 COMPONENTS Interpreter)
  add_executable(desktop_policy_print ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/policy_print.cpp)
  target_link_libraries(desktop_policy_print PRIVATE zun::desktop_assets)
  find_package(X11 REQUIRED)
  add_executable(desktop_x_close ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/x_close.c)
  target_link_libraries(desktop_x_close PRIVATE X11::X11)
  if(Python3_FOUND)
    add_test(NAME desktop_shell_gui
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/shell_gui_test.py)
    set_tests_properties(desktop_shell_gui PROPERTIES TIMEOUT 400 LABELS gui
      ENVIRONMENT "ZUN_BIN=$<TARGET_FILE:zun>;ZUN_POLICY_PRINT=$<TARGET_FILE:desktop_policy_print>;ZUN_X_CLOSE=$<TARGET_FILE:desktop_x_close>")
    add_test(NAME desktop_bridge_gui
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/bridge_gui_test.py)
    set_tests_properties(desktop_bridge_gui PROPERTIES TIMEOUT 400 LABELS gui
      ENVIRONMENT "ZUN_BIN=$<TARGET_FILE:zun>")
    add_test(NAME desktop_run_sh
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/run_sh_test.py)
    set_tests_properties(desktop_run_sh PROPERTIES TIMEOUT 300 LABELS gui
      ENVIRONMENT "ZUN_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZUN_BUILD_DIR=${CMAKE_BINARY_DIR};ZUN_CHAT_SERVER=$<TARGET_FILE:zun-chat-server>")
  endif()
endif()
