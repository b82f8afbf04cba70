# The blocked list is compared with the page's copy in web/.
if(TARGET desktop_shell_commands_downloads_tests)
  target_compile_definitions(desktop_shell_commands_downloads_tests PRIVATE ZUN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
