# The page policy file that the generator wrote for the browser test: the C++ policy
# must be the same text.
if(TARGET ${prefix}_${area}_tests)
  target_compile_definitions(${prefix}_${area}_tests PRIVATE ZUN_WEB_POLICY_FILE="${ZUN_WEB_POLICY}")
endif()
