# The end-to-end tests of the guild and social groups (tests/e2e), once zun and the fake
# chat service exist as targets.
function(zun_guild_social_e2e_tests)
  if(NOT ZUN_BUILD_TESTS OR NOT TARGET zun OR NOT TARGET zun-chat-server)
    return()
  endif()
  find_package(Python3 COMPONENTS Interpreter)
  find_program(ZUN_WEBKIT_DRIVER WebKitWebDriver)
  if(NOT Python3_FOUND OR NOT ZUN_WEBKIT_DRIVER)
    return()
  endif()
  foreach(group guild social)
    add_test(NAME e2e_${group} COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e/${group}_e2e_test.py)
    set_tests_properties(e2e_${group} PROPERTIES TIMEOUT 400 LABELS "gui;e2e"
      ENVIRONMENT "ZUN_BIN=$<TARGET_FILE:zun>;ZUN_CHAT_SERVER=$<TARGET_FILE:zun-chat-server>")
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zun_guild_social_e2e_tests)
