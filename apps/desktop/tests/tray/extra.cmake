# Close-to-tray on the real zun, with and without a tray host.
if(TARGET zun AND TARGET zun-tray-host AND TARGET desktop_x_close)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_FOUND)
    add_test(NAME desktop_close_to_tray
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/tray/close_to_tray_test.py)
    set_tests_properties(desktop_close_to_tray PROPERTIES TIMEOUT 300 LABELS gui
      ENVIRONMENT "ZUN_BIN=$<TARGET_FILE:zun>;ZUN_X_CLOSE=$<TARGET_FILE:desktop_x_close>;ZUN_TRAY_HOST=$<TARGET_FILE:zun-tray-host>")
  endif()
endif()
