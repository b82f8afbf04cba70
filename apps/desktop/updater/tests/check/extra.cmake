# The checks run against the fake chat service's update route.
if(TARGET desktop_updater_check_tests)
  target_link_libraries(desktop_updater_check_tests PRIVATE chat_server_fixture)
endif()
