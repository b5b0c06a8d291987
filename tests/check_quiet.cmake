# Runs COMMAND (a ;-list) and fails if it fails or prints anything.
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status
  OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "${COMMAND} (status ${status}):\n${out}")
endif()
