# The guild and social handlers run against the fake chat service in-process.
if(TARGET desktop_shell_commands_guild_tests)
  target_link_libraries(desktop_shell_commands_guild_tests PRIVATE chat_server_fixture)
endif()
