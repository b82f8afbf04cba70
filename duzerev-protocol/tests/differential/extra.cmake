# libprotobuf's own classes of the same .proto files serve as the oracle here.
if(TARGET duzerev_protocol_differential_tests)
  target_link_libraries(duzerev_protocol_differential_tests PRIVATE duzerev_protocol_oracle)
endif()
