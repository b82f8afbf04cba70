# Shell commands: GIO opens links, libnotify shows notifications, the tray keeps close-to-tray.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZUN_SHELL_NOTIFY REQUIRED IMPORTED_TARGET libnotify gio-2.0)
target_link_libraries(desktop_commands PRIVATE PkgConfig::ZUN_SHELL_NOTIFY)
if(TARGET zun::desktop_tray)
  target_link_libraries(desktop_commands PUBLIC zun::desktop_tray)
  target_compile_definitions(desktop_commands PRIVATE ZUN_HAVE_TRAY)
endif()
