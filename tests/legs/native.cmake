# SPDX-License-Identifier: MIT
# The native build's tests: the black-box table, the unit tests, the install,
# the README's recipes, the copies of the output that people read, one write
# per report, the manual page and the memory check.

tolvarin_add_blackbox_tests(PREFIX blackbox PROGRAM $<TARGET_FILE:Tolvarin>
  LINE_END lf TARGET linux CALLOC_SHIM "${calloc_shim}"
  TABLE_PROGRAM $<TARGET_FILE:tolvarin-table>)
tolvarin_add_table_tests(PREFIX table PROGRAM $<TARGET_FILE:tolvarin-table> TARGET linux)

find_package(GTest)
if(GTest_FOUND)
  add_executable(levels_test unit/levels_test.cpp)
  target_link_libraries(levels_test PRIVATE tolvarin_levels GTest::gtest_main)
  # The library's calloc calls go to the test's own, which can fail them.
  target_link_options(levels_test PRIVATE LINKER:--wrap=calloc)
  include(GoogleTest)
  # Listed from the source at configure time, so that they are tests of this
  # directory like the others and get their labels below.
  gtest_add_tests(TARGET levels_test TEST_PREFIX unit.)
  # The rules for many files, and the read of a file that changes after
  # the walk.
  add_executable(many_files_test unit/many_files_test.cpp)
  target_link_libraries(many_files_test PRIVATE tolvarin_files GTest::gtest_main)
  gtest_add_tests(TARGET many_files_test TEST_PREFIX unit.)
  # The globs that choose walked names, every form against a table of paths.
  add_executable(glob_test unit/glob_test.cpp)
  target_link_libraries(glob_test PRIVATE tolvarin_files GTest::gtest_main)
  gtest_add_tests(TARGET glob_test TEST_PREFIX unit.)
else()
  tolvarin_tests_left_out("the unit tests need GoogleTest" libgtest-dev)
endif()

# Staged under DESTDIR in the build tree, whatever the install folders are.
add_test(NAME install.runs_on_sample
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DSTAGING=${CMAKE_CURRENT_BINARY_DIR}/install-test
    -DBINDIR=${CMAKE_INSTALL_FULL_BINDIR} -DMANDIR=${CMAKE_INSTALL_FULL_MANDIR}
    -DDOCDIR=${CMAKE_INSTALL_FULL_DOCDIR} -DVERSION=${PROJECT_VERSION}
    -DINSTALL_LICENSE=${TOLVARIN_INSTALL_LICENSE}
    -DSAMPLE=${PROJECT_SOURCE_DIR}/examples/sample.dat
    -DEXPECTED=${PROJECT_SOURCE_DIR}/examples/sample.report
    -P ${TOLVARIN_CHECKS}/install_test.cmake)

# The README's POSIX shell recipes for many files, with the program and with
# a stand-in for one that cannot start.
if(Python3_Interpreter_FOUND)
  add_test(NAME readme.recipes_for_many_files
    COMMAND ${Python3_EXECUTABLE} ${TOLVARIN_CHECKS}/check_readme_recipes.py
      --program $<TARGET_FILE:Tolvarin> --table-program $<TARGET_FILE:tolvarin-table>
      --readme ${PROJECT_SOURCE_DIR}/README.md
      --sample ${PROJECT_SOURCE_DIR}/examples/sample.dat)
  tolvarin_may_skip(readme.recipes_for_many_files)

  # The copies of the output that people read (README's sample report, its
  # table and JSON Lines, the manual pages' examples, the Windows README's
  # report), each against what the programs print for the files it names.
  set(copies_check ${TOLVARIN_CHECKS}/check_output_copies.py)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${copies_check} --list
    OUTPUT_VARIABLE copies RESULT_VARIABLE listed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "cannot list the cases of ${copies_check}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${copies_check})
  string(REPLACE "\n" ";" copies "${copies}")
  foreach(case IN LISTS copies)
    add_test(NAME copies.${case}
      COMMAND ${Python3_EXECUTABLE} ${copies_check}
        --program $<TARGET_FILE:Tolvarin> --table-program $<TARGET_FILE:tolvarin-table>
        --source-dir ${PROJECT_SOURCE_DIR} --sample ${PROJECT_SOURCE_DIR}/examples/sample.dat
        --case ${case})
  endforeach()
endif()

# tolvarin-table's --help, its manual page and the README give the same
# options, spellings and ranges.
if(Python3_Interpreter_FOUND)
  add_test(NAME manual.options_agree_with_help
    COMMAND ${Python3_EXECUTABLE} ${TOLVARIN_CHECKS}/check_options_agree.py
      --program $<TARGET_FILE:tolvarin-table> --manual ${PROJECT_SOURCE_DIR}/tolvarin-table.1.in
      --readme ${PROJECT_SOURCE_DIR}/README.md)
endif()

# One write per report, to a pipe and to a pseudo-terminal.
include(${CMAKE_CURRENT_LIST_DIR}/../groups/one-write.cmake)

# The manual pages render without a single warning.
tolvarin_find_test_tool(GROFF groff groff-base "the manual page check")
if(GROFF)
  add_test(NAME manual.renders_cleanly
    COMMAND ${CMAKE_COMMAND} -DEXPECTED_STATUS=0 -DEXPECT_SILENT=ON
      "-DCOMMAND=${GROFF};-man;-ww;-z;${TOLVARIN_MANUAL_PAGE}"
      -P ${TOLVARIN_CHECKS}/check_status.cmake)
  add_test(NAME manual.renders_cleanly.table
    COMMAND ${CMAKE_COMMAND} -DEXPECTED_STATUS=0 -DEXPECT_SILENT=ON
      "-DCOMMAND=${GROFF};-man;-ww;-z;${TOLVARIN_TABLE_MANUAL_PAGE}"
      -P ${TOLVARIN_CHECKS}/check_status.cmake)
endif()

# Memory errors and leaks on every kind of run. Memcheck also reports
# bytes that no one wrote reaching the output, as an empty or short file
# would show if the read window were not zero-filled. Valgrind signals its
# findings with 99, as the tool's own statuses are 0 and 1; under it the
# program must print what it prints alone, and valgrind nothing.
tolvarin_find_test_tool(VALGRIND valgrind valgrind "the memory check")
if(VALGRIND AND NOT TOLVARIN_SANITIZE)
  set(valgrind_files ${CMAKE_CURRENT_BINARY_DIR}/valgrind-files)
  file(MAKE_DIRECTORY ${valgrind_files})
  file(WRITE ${valgrind_files}/empty.dat "")
  string(ASCII 1 med_code)
  string(REPEAT "${med_code}" 255 short_file)
  file(WRITE ${valgrind_files}/short-255.dat "${short_file}")
  foreach(run IN ITEMS "report;1;${PROJECT_SOURCE_DIR}/examples/sample.dat"
                       "empty_file;1;${valgrind_files}/empty.dat"
                       "short_file;1;${valgrind_files}/short-255.dat"
                       "open_error;0;${valgrind_files}/no-such-file.dat"
                       "read_error;0;${valgrind_files}"
                       "usage;0;")
    list(GET run 0 name)
    list(GET run 1 expected_status)
    list(GET run 2 argument)
    add_test(NAME valgrind.${name}
      COMMAND ${CMAKE_COMMAND} -DEXPECTED_STATUS=${expected_status}
        "-DCOMMAND=${VALGRIND};-q;--leak-check=full;--error-exitcode=99;$<TARGET_FILE:Tolvarin>;${argument}"
        "-DREFERENCE=$<TARGET_FILE:Tolvarin>;${argument}"
        -P ${TOLVARIN_CHECKS}/check_status.cmake)
  endforeach()
  # tolvarin-table on a folder with a subfolder, files of each length and a
  # name not UTF-8, a file that is missing, and its usage and help; standard
  # error too must be what it prints alone.
  file(MAKE_DIRECTORY ${valgrind_files}/sub)
  configure_file(${PROJECT_SOURCE_DIR}/examples/sample.dat ${valgrind_files}/sub/sample.dat
    COPYONLY)
  string(ASCII 233 latin1_e_acute)
  file(WRITE "${valgrind_files}/sub/caf${latin1_e_acute}.dat" "")
  foreach(run IN ITEMS "table_folder;0;${valgrind_files}"
                       "table_csv;1;--csv|--|${valgrind_files}|${valgrind_files}/no-such-file.dat"
                       "table_json;1;--json|--|${valgrind_files}|${valgrind_files}/no-such-file.dat"
                       "table_usage;2;--cvs" "table_help;0;--help")
    list(GET run 0 name)
    list(GET run 1 expected_status)
    list(GET run 2 arguments)
    string(REPLACE "|" ";" arguments "${arguments}")
    add_test(NAME valgrind.${name}
      COMMAND ${CMAKE_COMMAND} -DEXPECTED_STATUS=${expected_status} -DREFERENCE_STDERR=ON
        "-DCOMMAND=${VALGRIND};-q;--leak-check=full;--error-exitcode=99;$<TARGET_FILE:tolvarin-table>;${arguments}"
        "-DREFERENCE=$<TARGET_FILE:tolvarin-table>;${arguments}"
        -P ${TOLVARIN_CHECKS}/check_status.cmake)
  endforeach()
endif()

# table.NAME: tolvarin-table's cases CASE... with a library of the test's
# own, support/LIBRARY.cpp, preloaded, which stages what a real system does
# only by chance. Left out of sanitizer builds: a sanitizer's run-time wraps
# the same calls itself.
function(tolvarin_add_preloaded_test name library)
  add_library(${library} MODULE support/${library}.cpp)
  target_compile_options(${library} PRIVATE -fno-exceptions -fno-rtti)
  target_link_libraries(${library} PRIVATE tolvarin_options ${CMAKE_DL_LIBS})
  set(cases "")
  foreach(case IN LISTS ARGN)
    list(APPEND cases --case ${case})
  endforeach()
  add_test(NAME table.${name}
    COMMAND ${Python3_EXECUTABLE} ${TOLVARIN_CHECK_TABLE}
      --program $<TARGET_FILE:tolvarin-table> --target linux --version ${PROJECT_VERSION}
      --preload $<TARGET_FILE:${library}> ${cases})
  set_tests_properties(table.${name} PROPERTIES LABELS "table")
endfunction()

if(NOT TOLVARIN_SANITIZE AND Python3_Interpreter_FOUND)
  # The walk where folders give no entry's type (DT_UNKNOWN): links to
  # folders and link loops still not followed, links to files read, FIFOs
  # left out.
  tolvarin_add_preloaded_test(entries_without_type unknown_entry_types
    folder.link_loop_not_followed folder.link_to_file_read folder.fifo_left_out
    folder.subfolders_walked folder.dangling_link)
  # Walked files raced for links to a device or to a file between the
  # listing and the read, by a library that does it as each listing ends and
  # says when the program opens a device.
  tolvarin_add_preloaded_test(device_swapped_in swap_after_listing device_swapped_in)
  # The same limits where the threads must share one table of descriptors
  # (unshare refused), and the cases of links and folders without it.
  tolvarin_add_preloaded_test(one_table_of_descriptors refuse_unshare
    descriptor_limits nested_past_the_path_limit folder.subfolders_walked
    folder.link_to_file_read folder.folders_whose_case_ties several_paths_one_order)
  # A chain of 5,000 folders in a few MiB, measured by a helper that starts
  # the program itself (a process started from the test's interpreter would
  # count the interpreter's memory).
  tolvarin_add_peak_memory_test(table)
  # A subfolder replaced by a link to another folder between the walk's
  # listing of it and its open: the link is not followed.
  tolvarin_add_preloaded_test(subfolder_swapped_for_a_link swap_folder_for_link
    subfolder_swapped_for_a_link)
  # Standard output on a file of another file system with the inode number
  # of a walked file: that file is still read.
  tolvarin_add_preloaded_test(output_file_told_by_its_device output_inode_as
    output_file_told_by_its_device)
endif()
