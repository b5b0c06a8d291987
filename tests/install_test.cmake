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
foreach(file bin/Tolvarin bin/tolvarin share/man/man1/Tolvarin.1.gz
    share/man/man1/tolvarin.1.gz share/doc/tolvarin/README.md share/doc/tolvarin/LICENSE)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The lower-case names are links to the same program and manual page.
foreach(link bin/tolvarin:Tolvarin share/man/man1/tolvarin.1.gz:Tolvarin.1.gz)
  string(REPLACE ":" ";" link "${link}")
  list(GET link 0 name)
  list(GET link 1 expected_target)
  file(READ_SYMLINK ${PREFIX}/${name} target)
  if(NOT target STREQUAL expected_target)
    message(FATAL_ERROR "${name} is not a link to ${expected_target}")
  endif()
endforeach()
file(READ ${EXPECTED} expected HEX)
foreach(command Tolvarin tolvarin)
  execute_process(COMMAND ${PREFIX}/bin/${command} ${SAMPLE}
    OUTPUT_FILE ${PREFIX}/report.txt RESULT_VARIABLE status)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "installed ${command} exited with ${status}, expected 1")
  endif()
  file(READ ${PREFIX}/report.txt actual HEX)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "installed ${command}'s report differs from ${EXPECTED}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
