# SPDX-License-Identifier: MIT
# Fails unless PROGRAM is a PE32 console program for i386 whose imports are
# only DLLs that Windows itself ships, and which is hardened: ASLR (with the
# relocations it needs), DEP, terminal-server awareness, Windows 6.0 as its
# subsystem and OS version, and, with STACK_PROTECTOR, the stack guard in
# its code. OBJDUMP and NM are the cross binutils.
include(${CMAKE_CURRENT_LIST_DIR}/run_tool.cmake)

set(failures "")
# Notes a failure unless the variable named HELD is true.
function(expect held what)
  if(NOT ${held})
    set(failures "${failures}\n  ${what}" PARENT_SCOPE)
  endif()
endfunction()

run_tool(headers ${OBJDUMP} -p ${PROGRAM})
if(NOT headers MATCHES "file format pei-i386" OR NOT headers MATCHES "Magic[ \t]+010b"
   OR NOT headers MATCHES "Subsystem[ \t]+00000003")
  message(FATAL_ERROR "${PROGRAM} is not a PE32 i386 console program:\n${headers}")
endif()

foreach(field MajorSubsystemVersion:6 MinorSubsystemVersion:0 MajorOSystemVersion:6
    MinorOSystemVersion:0)
  string(REPLACE ":" ";" field "${field}")
  list(GET field 0 name)
  list(GET field 1 value)
  string(REGEX MATCH "\n${name}[ \t]+([0-9]+)\n" found "${headers}")
  set(right FALSE)
  if(CMAKE_MATCH_1 STREQUAL value)
    set(right TRUE)
  endif()
  expect(right "${name} is '${CMAKE_MATCH_1}', not ${value}")
endforeach()

foreach(characteristic DYNAMIC_BASE NX_COMPAT TERMINAL_SERVICE_AWARE)
  set(has_it FALSE)
  if(headers MATCHES "DllCharacteristics[^\n]*\n([ \t]+[A-Z_]+\n)*[ \t]+${characteristic}\n")
    set(has_it TRUE)
  endif()
  expect(has_it "no ${characteristic} in DllCharacteristics")
endforeach()

# ASLR moves the image only where it has base relocations.
run_tool(sections ${OBJDUMP} -h ${PROGRAM})
set(has_relocations FALSE)
if(sections MATCHES "\n +[0-9]+ \\.reloc ")
  set(has_relocations TRUE)
endif()
expect(has_relocations "no .reloc section")

if(STACK_PROTECTOR)
  # The guard variable is there, and the code checks it on return.
  run_tool(symbols ${NM} ${PROGRAM})
  run_tool(code ${OBJDUMP} -d --no-show-raw-insn ${PROGRAM})
  set(has_guard FALSE)
  if(symbols MATCHES " ___stack_chk_guard\n" AND code MATCHES "call +[0-9a-f]+ <___stack_chk_fail>")
    set(has_guard TRUE)
  endif()
  expect(has_guard "no stack guard: no ___stack_chk_guard, or no call to ___stack_chk_fail")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
message(STATUS "${PROGRAM} imports: ${imports}")
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(TOLOWER "${dll}" dll)
  # ADVAPI32 seeds the stack guard (libssp asks it for random bytes).
  if(NOT dll MATCHES "^(kernel32|msvcrt|advapi32)\\.dll$")
    set(failures "${failures}\n  needs a DLL that Windows does not ship: ${dll}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${PROGRAM}:${failures}")
endif()
