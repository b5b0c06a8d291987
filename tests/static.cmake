# SPDX-License-Identifier: MIT
# The static programs against musl: the black-box table (another CPU's under
# qemu-user, which needs no root of libraries for them), the link check, and
# for the build machine's own CPU a run in an empty root.
set(launcher "")
set(target linux)
set(prefix blackbox-static)
set(runs_here TRUE)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
  tolvarin_find_test_tool(EMULATOR ${emulator} qemu-user "the black-box table")
  set(runs_here FALSE)
  if(EMULATOR)
    string(JOIN " " launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
    set(target qemu)
    set(prefix blackbox-static-${CMAKE_SYSTEM_PROCESSOR})
    set(runs_here TRUE)
  endif()
endif()
if(runs_here)
  tolvarin_add_blackbox_tests(PREFIX ${prefix} PROGRAM $<TARGET_FILE:Tolvarin>
    LAUNCHER "${launcher}" LINE_END lf TARGET ${target} STATIC)
endif()

add_test(NAME link.static_hardened
  COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DOBJDUMP=${CMAKE_OBJDUMP}
    -DSTACK_PROTECTOR=${TOLVARIN_HARDENING} -DPROGRAM=$<TARGET_FILE:Tolvarin>
    -P ${CMAKE_CURRENT_SOURCE_DIR}/check_static_program.cmake)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  include(${CMAKE_CURRENT_LIST_DIR}/one-write.cmake)
endif()

if(NOT CMAKE_CROSSCOMPILING_EMULATOR AND Python3_Interpreter_FOUND)
  add_test(NAME static.runs_in_empty_root
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check_empty_root.py
      --program $<TARGET_FILE:Tolvarin> --sample ${PROJECT_SOURCE_DIR}/examples/sample.dat
      --expected ${PROJECT_SOURCE_DIR}/examples/sample.report)
  set_tests_properties(static.runs_in_empty_root PROPERTIES SKIP_RETURN_CODE 77)
endif()
