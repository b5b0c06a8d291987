# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix and runs the installed tool on the
# sample: the report must match the sample's expected report byte for byte.
# BUILD_DIR, PREFIX, SAMPLE and EXPECTED come from the test.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file bin/Tolvarin share/man/man1/Tolvarin.1.gz share/doc/tolvarin/README.md
    share/doc/tolvarin/LICENSE)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/Tolvarin ${SAMPLE}
  OUTPUT_FILE ${PREFIX}/report.txt RESULT_VARIABLE status)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "installed Tolvarin exited with ${status}, expected 1")
endif()
file(READ ${PREFIX}/report.txt actual HEX)
file(READ ${EXPECTED} expected HEX)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "installed Tolvarin's report differs from ${EXPECTED}")
endif()
file(REMOVE_RECURSE ${PREFIX})
