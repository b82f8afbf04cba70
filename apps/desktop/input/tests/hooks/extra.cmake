# The hook tests drive a virtual X server of their own with XTest.
find_package(X11 REQUIRED COMPONENTS Xtst)
target_link_libraries(desktop_input_hooks_tests PRIVATE X11::X11 X11::Xtst)
target_include_directories(desktop_input_hooks_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
