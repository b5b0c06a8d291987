# SPDX-License-Identifier: MIT
# Another CPU's Linux program runs under the toolchain's emulator
# (qemu-user), against the same table.
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
tolvarin_find_test_tool(EMULATOR ${emulator} qemu-user "the black-box table")
if(EMULATOR)
  string(JOIN " " launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
  tolvarin_add_blackbox_tests(PREFIX blackbox-${CMAKE_SYSTEM_PROCESSOR}
    PROGRAM $<TARGET_FILE:Tolvarin> LAUNCHER ${launcher} LINE_END lf TARGET qemu
    CALLOC_SHIM "${calloc_shim}" TABLE_PROGRAM $<TARGET_FILE:tolvarin-table>)
  tolvarin_add_table_tests(PREFIX table-${CMAKE_SYSTEM_PROCESSOR}
    PROGRAM $<TARGET_FILE:tolvarin-table> LAUNCHER ${launcher} TARGET qemu)
endif()
