# Downloads: GLib for the user's folders and lower-casing, GIO for default handlers and D-Bus.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZUN_DOWNLOADS_GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(desktop_commands PRIVATE PkgConfig::ZUN_DOWNLOADS_GIO)
