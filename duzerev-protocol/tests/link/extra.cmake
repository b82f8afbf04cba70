# The protocol library must not link libprotobuf nor reference any of its symbols:
# protoc and libprotobuf are build and test tools only.
if(ZUN_BUILD_TESTS)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/duzerev_protocol_links.txt
       CONTENT "$<TARGET_PROPERTY:duzerev_protocol,LINK_LIBRARIES>\n$<TARGET_PROPERTY:duzerev_protocol,INTERFACE_LINK_LIBRARIES>\n")
  add_test(NAME duzerev_protocol_no_libprotobuf
           COMMAND ${CMAKE_COMMAND} -DARCHIVE=$<TARGET_FILE:duzerev_protocol>
                   -DLINKS=${CMAKE_CURRENT_BINARY_DIR}/duzerev_protocol_links.txt
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/link/no_libprotobuf.cmake)
endif()
