# Runs COMMAND (a ;-list) and fails unless it exits with EXPECTED_STATUS.
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status
  OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "${EXPECTED_STATUS}")
  message(FATAL_ERROR "${COMMAND}: status ${status}, expected ${EXPECTED_STATUS}\n${out}${err}")
endif()
