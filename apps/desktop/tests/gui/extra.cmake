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
    # The end-to-end harness (tests/e2e): WebDriver attached to zun --automation.
    find_program(ZUN_WEBKIT_DRIVER WebKitWebDriver)
    if(ZUN_WEBKIT_DRIVER AND TARGET zun-chat-server)
      # Every tests/e2e/<name>_e2e_test.py is the test e2e_<name>.
      file(GLOB _e2e_scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*_e2e_test.py)
      foreach(_script ${_e2e_scripts})
        get_filename_component(_name ${_script} NAME)
        string(REGEX REPLACE "_e2e_test\\.py$" "" _name ${_name})
        add_test(NAME e2e_${_name} COMMAND ${Python3_EXECUTABLE} ${_script})
        # A minute alone; several times that beside the other GUI tests on a small machine.
        set_tests_properties(e2e_${_name} PROPERTIES TIMEOUT 600 LABELS "gui;e2e"
          ENVIRONMENT "ZUN_BIN=$<TARGET_FILE:zun>;ZUN_CHAT_SERVER=$<TARGET_FILE:zun-chat-server>;ZUN_BUS_SERVICES=$<TARGET_FILE:zun-bus-services>;ZUN_TRAY_HOST=$<TARGET_FILE:zun-tray-host>;ZUN_X_CLOSE=$<TARGET_FILE:desktop_x_close>")
      endforeach()
      # Fifteen scenarios of two programs each: room for a machine shared with other builds.
      if(TEST e2e_two_clients)
        set_tests_properties(e2e_two_clients PROPERTIES TIMEOUT 900)
      endif()
    endif()
    add_test(NAME desktop_run_sh
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/run_sh_test.py)
    set_tests_properties(desktop_run_sh PROPERTIES TIMEOUT 300 LABELS gui
      ENVIRONMENT "ZUN_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZUN_BUILD_DIR=${CMAKE_BINARY_DIR};ZUN_CHAT_SERVER=$<TARGET_FILE:zun-chat-server>")
  endif()
endif()
