# SPDX-License-Identifier: MIT
# Fails unless each of SOURCES (a ;-list of paths under SOURCE_DIR) is
# compiled, by its own command in COMPILE_COMMANDS (compile_commands.json),
# with _FORTIFY_SOURCE defined and the optimiser on: the compiler is asked
# for the macros that the very command defines.
include(${CMAKE_CURRENT_LIST_DIR}/../support/expect.cmake)
file(READ ${COMPILE_COMMANDS} commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
foreach(source IN LISTS SOURCES)
  set(found FALSE)
  foreach(index RANGE ${last})
    string(JSON file GET "${commands}" ${index} file)
    if(NOT file STREQUAL "${SOURCE_DIR}/${source}")
      continue()
    endif()
    set(found TRUE)
    string(JSON directory GET "${commands}" ${index} directory)
    string(JSON command GET "${commands}" ${index} command)
    separate_arguments(arguments UNIX_COMMAND "${command}")
    # The command less its output and its -c, asking for the macros instead.
    list(FIND arguments -o output_at)
    list(REMOVE_AT arguments ${output_at})
    list(REMOVE_AT arguments ${output_at})
    list(REMOVE_ITEM arguments -c ${file})
    execute_process(COMMAND ${arguments} -dM -E ${file} WORKING_DIRECTORY ${directory}
      OUTPUT_VARIABLE macros RESULT_VARIABLE status)
    expect(status MATCHES "^0$" "${source}: the compiler could not list its macros")
    expect(macros MATCHES "#define _FORTIFY_SOURCE [1-9]" "${source} is not compiled fortified")
    expect(macros MATCHES "#define __OPTIMIZE__ 1" "${source} is compiled without the optimiser")
  endforeach()
  expect(found MATCHES "^TRUE$" "${source} has no compile command")
endforeach()
expect_done("${SOURCES}")
message(STATUS "compiled fortified: ${SOURCES}")
