# The viewer rows: plain GTK windows stand in for the viewer windows.
find_package(X11 REQUIRED COMPONENTS Xtst)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZUN_INPUT_TEST_GTK IMPORTED_TARGET gtk+-3.0)
if(TARGET desktop_input_viewers_tests)
  target_link_libraries(desktop_input_viewers_tests PRIVATE X11::X11 X11::Xtst PkgConfig::ZUN_INPUT_TEST_GTK)
  target_include_directories(desktop_input_viewers_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/hooks)
endif()
