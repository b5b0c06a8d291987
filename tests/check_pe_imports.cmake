# SPDX-License-Identifier: MIT
# Fails unless PROGRAM is a PE32 console program for i386 whose imports are
# only DLLs that Windows itself ships.
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
if(NOT headers MATCHES "file format pei-i386" OR NOT headers MATCHES "Magic[ \t]+010b"
   OR NOT headers MATCHES "Subsystem[ \t]+00000003")
  message(FATAL_ERROR "${PROGRAM} is not a PE32 i386 console program:\n${headers}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
message(STATUS "${PROGRAM} imports: ${imports}")
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll MATCHES "^(kernel32|msvcrt)\\.dll$")
    message(FATAL_ERROR "${PROGRAM} needs a DLL that Windows does not ship: ${dll}")
  endif()
endforeach()
