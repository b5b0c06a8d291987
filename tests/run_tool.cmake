# SPDX-License-Identifier: MIT
# Included by the binary checks: run_tool(VAR COMMAND...) runs a tool in the
# C locale, as its English words are read, and puts its output in VAR; a tool
# that fails ends the check.
set(ENV{LC_ALL} C)
function(run_tool output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed")
  endif()
  set(${output} "${text}" PARENT_SCOPE)
endfunction()
