# SPDX-License-Identifier: MIT
# Fails unless PROGRAM is a PE32 console program for i386 whose imports are
# only DLLs that Windows itself ships, and which is hardened: ASLR (with the
# relocations it needs), DEP, terminal-server awareness, large-address-aware
# (4 GB for a 32-bit program on 64-bit Windows), Windows 6.0 as its
# subsystem and OS version, and, with STACK_PROTECTOR, the stack guard in
# its code. OBJDUMP and NM are the cross binutils.
include(${CMAKE_CURRENT_LIST_DIR}/../support/expect.cmake)

run_tool(headers ${OBJDUMP} -p ${PROGRAM})
if(NOT headers MATCHES "file format pei-i386" OR NOT headers MATCHES "Magic[ \t]+010b"
   OR NOT headers MATCHES "Subsystem[ \t]+00000003")
  message(FATAL_ERROR "${PROGRAM} is not a PE32 i386 console program:\n${headers}")
endif()

# The file header's characteristics, one a line after their value.
expect(headers MATCHES "\nCharacteristics 0x[0-9a-f]+\n([ \t]+[a-z0-9 ]+\n)*[ \t]+large address aware\n"
  "not large-address-aware")

foreach(field MajorSubsystemVersion:6 MinorSubsystemVersion:0 MajorOSystemVersion:6
    MinorOSystemVersion:0)
  string(REPLACE ":" ";" field "${field}")
  list(GET field 0 name)
  list(GET field 1 value)
  expect(headers MATCHES "\n${name}[ \t]+${value}\n" "${name} is not ${value}")
endforeach()

foreach(characteristic DYNAMIC_BASE NX_COMPAT TERMINAL_SERVICE_AWARE)
  expect(headers MATCHES "DllCharacteristics[^\n]*\n([ \t]+[A-Z_]+\n)*[ \t]+${characteristic}\n"
    "no ${characteristic} in DllCharacteristics")
endforeach()

# ASLR moves the image only where it has base relocations.
run_tool(sections ${OBJDUMP} -h ${PROGRAM})
expect(sections MATCHES "\n +[0-9]+ \\.reloc " "no .reloc section")

if(STACK_PROTECTOR)
  # The guard variable is there, and the code checks it on return.
  run_tool(symbols ${NM} ${PROGRAM})
  run_tool(code ${OBJDUMP} -d --no-show-raw-insn ${PROGRAM})
  expect(symbols MATCHES " ___stack_chk_guard\n" "no stack guard: no ___stack_chk_guard")
  expect(code MATCHES "call +[0-9a-f]+ <___stack_chk_fail>"
    "no stack guard check: no call to ___stack_chk_fail")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
message(STATUS "${PROGRAM} imports: ${imports}")
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(TOLOWER "${dll}" dll)
  # ADVAPI32 seeds the stack guard (libssp asks it for random bytes).
  expect(dll MATCHES "^(kernel32|msvcrt|advapi32)\\.dll$"
    "needs a DLL that Windows does not ship: ${dll}")
endforeach()

expect_done(${PROGRAM})
