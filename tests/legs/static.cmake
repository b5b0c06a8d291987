# SPDX-License-Identifier: MIT
# The static programs against musl: the black-box table and the link check;
# for the build machine's own CPU also one write per report and a run in an
# empty root. Another CPU's program runs under qemu-user, which needs no root
# of libraries for it.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
  tolvarin_find_test_tool(EMULATOR ${emulator} qemu-user "the black-box table")
  if(EMULATOR)
    string(JOIN " " launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
    tolvarin_add_blackbox_tests(PREFIX blackbox-static-${CMAKE_SYSTEM_PROCESSOR}
      PROGRAM $<TARGET_FILE:Tolvarin> LAUNCHER "${launcher}" LINE_END lf TARGET qemu STATIC
      TABLE_PROGRAM $<TARGET_FILE:tolvarin-table>)
    tolvarin_add_table_tests(PREFIX table-static-${CMAKE_SYSTEM_PROCESSOR}
      PROGRAM $<TARGET_FILE:tolvarin-table> LAUNCHER "${launcher}" TARGET qemu STATIC)
  endif()
else()
  tolvarin_add_blackbox_tests(PREFIX blackbox-static PROGRAM $<TARGET_FILE:Tolvarin>
    LINE_END lf TARGET linux STATIC TABLE_PROGRAM $<TARGET_FILE:tolvarin-table>)
  tolvarin_add_table_tests(PREFIX table-static PROGRAM $<TARGET_FILE:tolvarin-table>
    TARGET linux STATIC)
  if(Python3_Interpreter_FOUND)
    tolvarin_add_peak_memory_test(table-static STATIC)
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/../groups/one-write.cmake)
  if(Python3_Interpreter_FOUND)
    add_test(NAME static.runs_in_empty_root
      COMMAND ${Python3_EXECUTABLE} ${TOLVARIN_CHECKS}/check_empty_root.py
        --program $<TARGET_FILE:Tolvarin> --sample ${PROJECT_SOURCE_DIR}/examples/sample.dat
        --expected ${PROJECT_SOURCE_DIR}/examples/sample.report)
    tolvarin_may_skip(static.runs_in_empty_root)
  endif()
endif()

foreach(program IN ITEMS "Tolvarin;" "tolvarin-table;.table")
  list(GET program 0 target)
  list(GET program 1 suffix)
  add_test(NAME link.static_hardened${suffix}
    COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DOBJDUMP=${CMAKE_OBJDUMP}
      -DSTACK_PROTECTOR=${TOLVARIN_HARDENING} -DPROGRAM=$<TARGET_FILE:${target}>
      -P ${TOLVARIN_CHECKS}/check_static_program.cmake)
endforeach()
