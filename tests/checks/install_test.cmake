# SPDX-License-Identifier: MIT
# Installs the build into a staging folder (DESTDIR), looks for each file
# where the configured install folders put it, absolute or relative, and runs
# the installed tool on the sample: the report must match the sample's
# expected report byte for byte. Nothing is written outside STAGING.
# BUILD_DIR, STAGING, BINDIR, MANDIR and DOCDIR (the CMAKE_INSTALL_FULL_
# folders), SAMPLE, EXPECTED, VERSION and INSTALL_LICENSE (whether LICENSE
# goes into DOCDIR) come from the test.
file(REMOVE_RECURSE ${STAGING})
set(ENV{DESTDIR} ${STAGING})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file ${BINDIR}/Tolvarin ${BINDIR}/tolvarin ${MANDIR}/man1/Tolvarin.1.gz
    ${MANDIR}/man1/tolvarin.1.gz ${BINDIR}/tolvarin-table ${MANDIR}/man1/tolvarin-table.1.gz
    ${DOCDIR}/README.md)
  if(NOT EXISTS ${STAGING}${file} AND NOT IS_SYMLINK ${STAGING}${file})
    message(FATAL_ERROR "not installed: ${file} (under ${STAGING})")
  endif()
endforeach()
if(INSTALL_LICENSE AND NOT EXISTS ${STAGING}${DOCDIR}/LICENSE)
  message(FATAL_ERROR "not installed: ${DOCDIR}/LICENSE (under ${STAGING})")
elseif(NOT INSTALL_LICENSE AND EXISTS ${STAGING}${DOCDIR}/LICENSE)
  message(FATAL_ERROR "installed with TOLVARIN_INSTALL_LICENSE off: ${DOCDIR}/LICENSE")
endif()
# The lower-case names are links to the same program and manual page.
foreach(link ${BINDIR}/tolvarin:Tolvarin ${MANDIR}/man1/tolvarin.1.gz:Tolvarin.1.gz)
  string(REPLACE ":" ";" link "${link}")
  list(GET link 0 name)
  list(GET link 1 expected_target)
  file(READ_SYMLINK ${STAGING}${name} target)
  if(NOT target STREQUAL expected_target)
    message(FATAL_ERROR "${name} is not a link to ${expected_target}")
  endif()
endforeach()
# The installed manual page names the project's version.
execute_process(COMMAND gzip -dc ${STAGING}${MANDIR}/man1/Tolvarin.1.gz OUTPUT_VARIABLE manual
  RESULT_VARIABLE status)
string(REPLACE "." "\\." version_pattern "${VERSION}")
if(NOT status EQUAL 0 OR NOT manual MATCHES "\n\\.TH TOLVARIN 1 [^\n]* \"Tolvarin ${version_pattern}\" ")
  message(FATAL_ERROR "the installed manual page does not name version ${VERSION}")
endif()
execute_process(COMMAND gzip -dc ${STAGING}${MANDIR}/man1/tolvarin-table.1.gz
  OUTPUT_VARIABLE manual RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR
   NOT manual MATCHES "\n\\.TH TOLVARIN-TABLE 1 [^\n]* \"Tolvarin ${version_pattern}\" ")
  message(FATAL_ERROR "the installed tolvarin-table manual page does not name version ${VERSION}")
endif()
# The installed tolvarin-table names its version, and reports the sample:
# one row, a report, status 0.
execute_process(COMMAND ${STAGING}${BINDIR}/tolvarin-table --version
  OUTPUT_VARIABLE said RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT said STREQUAL "tolvarin-table ${VERSION}\n")
  message(FATAL_ERROR "installed tolvarin-table --version said \"${said}\", status ${status}")
endif()
execute_process(COMMAND ${STAGING}${BINDIR}/tolvarin-table ${SAMPLE}
  OUTPUT_VARIABLE said ERROR_VARIABLE summary RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT said MATCHES "\nreport [^\n]*sample\\.dat\n$" OR
   NOT summary STREQUAL "1 file: 1 with a report, 0 without.\n")
  message(FATAL_ERROR "installed tolvarin-table on the sample: status ${status}\n${said}${summary}")
endif()
file(READ ${EXPECTED} expected HEX)
foreach(command Tolvarin tolvarin)
  execute_process(COMMAND ${STAGING}${BINDIR}/${command} ${SAMPLE}
    OUTPUT_FILE ${STAGING}/report.txt RESULT_VARIABLE status)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "installed ${command} exited with ${status}, expected 1")
  endif()
  file(READ ${STAGING}/report.txt actual HEX)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "installed ${command}'s report differs from ${EXPECTED}")
  endif()
endforeach()
file(REMOVE_RECURSE ${STAGING})
