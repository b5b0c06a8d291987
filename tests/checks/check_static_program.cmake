# SPDX-License-Identifier: MIT
# Fails unless PROGRAM is a hardened static PIE: no interpreter and no needed
# library, ELF type DYN (so that ASLR moves it), a stack that is not
# executable, immediate binding, and, with STACK_PROTECTOR, the stack guard
# checked in main (a call to __stack_chk_fail from the program's own code,
# not only from the C library's). hardening-check misreads static programs,
# so this reads the headers itself. READELF and OBJDUMP are the target's
# binutils.
include(${CMAKE_CURRENT_LIST_DIR}/../support/expect.cmake)

run_tool(header ${READELF} -h ${PROGRAM})
run_tool(segments ${READELF} -lW ${PROGRAM})
run_tool(dynamic ${READELF} -dW ${PROGRAM})

expect(header MATCHES "Type:[ \t]+DYN " "ELF type is not DYN: not a PIE")
expect(segments NOT_MATCHES "\n +INTERP " "has an interpreter (PT_INTERP): not static")
expect(dynamic NOT_MATCHES "\\(NEEDED\\)" "needs a shared library (DT_NEEDED): not static")
expect(segments MATCHES "\n +GNU_STACK +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +RW +0x" "the stack is executable, or has no GNU_STACK")
expect(dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW|\\(FLAGS_1\\)[^\n]*NOW"
  "no immediate binding (BIND_NOW)")

if(STACK_PROTECTOR)
  run_tool(main_code ${OBJDUMP} -d --no-show-raw-insn --disassemble=main ${PROGRAM})
  expect(main_code MATCHES "(call|bl)[ \t]+[0-9a-f]+ <__stack_chk_fail>"
    "main does not check the stack guard: no call to __stack_chk_fail")
endif()

expect_done(${PROGRAM})
message(STATUS "${PROGRAM}: a static PIE, hardened")
