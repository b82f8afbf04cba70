# The menu tests start their own bus, X server and the stand-in tray host.
if(TARGET desktop_tray_tray_tests AND TARGET zun-tray-host)
  target_compile_definitions(desktop_tray_tray_tests PRIVATE ZUN_TRAY_HOST="$<TARGET_FILE:zun-tray-host>")
  add_dependencies(desktop_tray_tray_tests zun-tray-host)
endif()
