# SPDX-License-Identifier: MIT
# Fails unless PROGRAM's dynamic section needs the C library and nothing else
# but the dynamic loader (on aarch64 the stack protector's guard is the
# loader's).
find_program(READELF readelf REQUIRED)
set(ENV{LC_ALL} C)  # its English words are read
execute_process(COMMAND ${READELF} -d ${PROGRAM}
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf -d ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${dynamic}")
message(STATUS "${PROGRAM} needs: ${needed}")
foreach(library IN LISTS needed)
  if(NOT library MATCHES "\\[(libc\\.so\\.[0-9]+|ld-linux[-a-z0-9_]*\\.so\\.[0-9]+)\\]")
    message(FATAL_ERROR "unexpected run-time dependency: ${library}")
  endif()
endforeach()
if(NOT needed)
  message(FATAL_ERROR "no dynamic section found in ${PROGRAM}")
endif()
