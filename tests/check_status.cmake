# SPDX-License-Identifier: MIT
# Runs COMMAND (a ;-list) and fails unless it exits with EXPECTED_STATUS and,
# with EXPECT_SILENT, prints nothing at all.
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status
  OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "${EXPECTED_STATUS}" OR (EXPECT_SILENT AND NOT "${out}${err}" STREQUAL ""))
  message(FATAL_ERROR "${COMMAND}: status ${status}, expected ${EXPECTED_STATUS}\n${out}${err}")
endif()
