# SPDX-License-Identifier: MIT
# Runs COMMAND (a ;-list) and fails unless it exits with EXPECTED_STATUS;
# with EXPECT_SILENT it must print nothing at all; with REFERENCE (a ;-list)
# its standard output must be REFERENCE's and its standard error empty, so
# that a wrapper such as valgrind that gives up with the status expected (its
# own fatal status is 1, as a report's) does not pass. With REFERENCE_STDERR
# its standard error must be REFERENCE's too, not empty.
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status
  OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(REFERENCE)
  execute_process(COMMAND ${REFERENCE} OUTPUT_VARIABLE expected ERROR_VARIABLE expected_err)
endif()
set(failures "")
if(NOT status STREQUAL "${EXPECTED_STATUS}")
  string(APPEND failures "\n  status ${status}, expected ${EXPECTED_STATUS}")
endif()
if(EXPECT_SILENT AND NOT "${out}${err}" STREQUAL "")
  string(APPEND failures "\n  it printed something")
endif()
if(REFERENCE)
  if(NOT out STREQUAL expected)
    string(APPEND failures "\n  standard output is not that of ${REFERENCE}")
  endif()
  if(REFERENCE_STDERR AND NOT err STREQUAL expected_err)
    string(APPEND failures "\n  standard error is not that of ${REFERENCE}")
  elseif(NOT REFERENCE_STDERR AND NOT err STREQUAL "")
    string(APPEND failures "\n  standard error is not empty")
  endif()
endif()
if(failures)
  message(FATAL_ERROR "${COMMAND}:${failures}\n${out}${err}")
endif()
