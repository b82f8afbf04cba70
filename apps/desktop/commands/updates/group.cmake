# Update commands: the updater library does the checks and the install.
target_link_libraries(desktop_commands PUBLIC zun::desktop_updater)
