# SPDX-License-Identifier: MIT
# For each program (Tolvarin.exe, then Show levels.exe and tolvarin-table.exe,
# whose tests are named .show_levels and .table): the header, sections,
# symbols and imports, unstripped; and the version resource, the manifest and
# the icon, read back.
tolvarin_find_test_tool(WRESTOOL wrestool icoutils "the Windows resource test")
foreach(program IN ITEMS "Tolvarin;Tolvarin;;show_levels" "show_levels;Show levels;.show_levels;Tolvarin"
    "tolvarin-table;tolvarin-table;.table;Tolvarin")
  list(GET program 0 target)
  list(GET program 1 file_name)
  list(GET program 2 suffix)
  list(GET program 3 other)
  add_test(NAME link.windows_hardened${suffix}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DNM=${CMAKE_NM}
      -DSTACK_PROTECTOR=${TOLVARIN_HARDENING} -DPROGRAM=$<TARGET_FILE:${target}>
      -P ${TOLVARIN_CHECKS}/check_pe_program.cmake)
  if(WRESTOOL AND Python3_Interpreter_FOUND)
    add_test(NAME windows.resources${suffix}
      COMMAND ${Python3_EXECUTABLE} ${TOLVARIN_CHECKS}/check_windows_resources.py
        --program $<TARGET_FILE:${target}> --name ${file_name} --version ${PROJECT_VERSION}
        --copyright ${TOLVARIN_COPYRIGHT_LINE} --icon-unlike $<TARGET_FILE:${other}>)
  endif()
endforeach()

# The same program with the file opened in text mode ("r"), to show that
# the binary-mode case tells the two apart: it must fail against it. The
# platform's header, changed, and the header that chooses it are found
# before the sources' own.
set(platform_dir ${PROJECT_SOURCE_DIR}/src/platform)
file(READ ${platform_dir}/platform_win32.h platform_source)
string(REPLACE "L\"rb\"" "L\"r\"" text_mode_source "${platform_source}")
if(text_mode_source STREQUAL platform_source)
  message(FATAL_ERROR "platform_win32.h no longer opens with L\"rb\"; update the text-mode check")
endif()
set(text_mode_dir ${CMAKE_CURRENT_BINARY_DIR}/text_mode)
file(CONFIGURE OUTPUT ${text_mode_dir}/platform_win32.h CONTENT "${text_mode_source}" @ONLY)
configure_file(${platform_dir}/platform.h ${text_mode_dir}/platform.h COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${platform_dir}/platform_win32.h)
add_executable(Tolvarin_text_mode ${PROJECT_SOURCE_DIR}/src/programs/main.cpp
  ${PROJECT_SOURCE_DIR}/src/core/levels.cpp)
target_include_directories(Tolvarin_text_mode PRIVATE ${text_mode_dir} ${PROJECT_SOURCE_DIR}/src/core)
target_link_libraries(Tolvarin_text_mode PRIVATE tolvarin_options tolvarin_program)

# The .zip is complete or not made: cpack stops without the browser page,
# and with it the page is in the .zip as Tolvarin.html.
if(Python3_Interpreter_FOUND)
  add_test(NAME package.zip_is_complete
    COMMAND ${Python3_EXECUTABLE} ${TOLVARIN_CHECKS}/check_zip.py --cpack ${CMAKE_CPACK_COMMAND}
      --build ${PROJECT_BINARY_DIR} --page ${TOLVARIN_ZIP_PAGE})
endif()

# The Windows program runs under Wine, in a prefix of its own inside the
# build tree, with one wineserver kept up for all the cases.
# wine32 needs the i386 architecture: dpkg --add-architecture i386 first.
tolvarin_find_test_tool(WINE wine "wine wine32:i386" "the Windows black-box table")
if(WINE AND Python3_Interpreter_FOUND)
  set(wine_session ${Python3_EXECUTABLE} ${TOLVARIN_CHECKS}/wine_session.py)
  add_test(NAME wine.start COMMAND ${wine_session} start)
  add_test(NAME wine.stop COMMAND ${wine_session} stop)
  set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine)
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)

  tolvarin_add_blackbox_tests(PREFIX blackbox-win32 PROGRAM $<TARGET_FILE:Tolvarin>
    LAUNCHER ${WINE} LINE_END crlf TARGET windows FIXTURE wine
    TABLE_PROGRAM $<TARGET_FILE:tolvarin-table>)
  # It holds a file open as another program would, sharing it with no one.
  add_executable(hold_open support/hold_open.cpp)
  target_link_libraries(hold_open PRIVATE tolvarin_options tolvarin_program)
  # It types keys into its console for a program that it runs there.
  add_executable(console_keys support/console_keys.cpp)
  target_link_libraries(console_keys PRIVATE tolvarin_options tolvarin_program)
  tolvarin_add_table_tests(PREFIX table-win32 PROGRAM $<TARGET_FILE:tolvarin-table>
    LAUNCHER ${WINE} TARGET windows FIXTURE wine CONSOLE_LINES $<TARGET_FILE:console_lines>
    HOLD_OPEN $<TARGET_FILE:hold_open>)
  add_test(NAME blackbox-win32.text_mode_open_is_caught
    COMMAND ${Python3_EXECUTABLE} ${TOLVARIN_BLACKBOX}
      --program $<TARGET_FILE:Tolvarin_text_mode> --launcher ${WINE}
      --line-end crlf --target windows --case binary_mode_crlf_not_translated)
  set_tests_properties(blackbox-win32.text_mode_open_is_caught PROPERTIES
    WILL_FAIL TRUE FIXTURES_REQUIRED wine)

  # Show levels.exe, the drop target, case by case.
  execute_process(COMMAND ${Python3_EXECUTABLE} ${TOLVARIN_CHECKS}/check_show_levels.py
      --program unused --list
    OUTPUT_VARIABLE show_levels_cases OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" show_levels_cases "${show_levels_cases}")
  # It runs a program in its console and says how tall the console's buffer
  # is after it.
  add_executable(console_lines support/console_lines.cpp)
  target_link_libraries(console_lines PRIVATE tolvarin_options tolvarin_program)
  foreach(case IN LISTS show_levels_cases)
    add_test(NAME show_levels.${case}
      COMMAND ${Python3_EXECUTABLE} ${TOLVARIN_CHECKS}/check_show_levels.py
        --program $<TARGET_FILE:show_levels> --wine ${WINE}
        --console-lines $<TARGET_FILE:console_lines> --console-keys $<TARGET_FILE:console_keys>
        --hold-open $<TARGET_FILE:hold_open> --case ${case})
    set_tests_properties(show_levels.${case} PROPERTIES FIXTURES_REQUIRED wine)
    # Where Wine cannot keep a file's attributes.
    tolvarin_may_skip(show_levels.${case})
  endforeach()

  # The README's cmd recipe, as a batch file under Wine's cmd, with a
  # stand-in for a program that cannot start.
  add_executable(fake_loader_failure support/fake_loader_failure.cpp)
  target_link_libraries(fake_loader_failure PRIVATE tolvarin_options)
  target_link_options(fake_loader_failure PRIVATE -static)
  add_test(NAME windows.cmd_recipe
    COMMAND ${CMAKE_COMMAND} -DWINE=${WINE} -DPROGRAM=$<TARGET_FILE:Tolvarin>
      -DLOADER_FAILURE=$<TARGET_FILE:fake_loader_failure>
      -DRECIPE=${PROJECT_SOURCE_DIR}/windows/levels.bat
      -DSAMPLE=${PROJECT_SOURCE_DIR}/examples/sample.dat
      -DWORK=${CMAKE_CURRENT_BINARY_DIR}/cmd-recipe
      -P ${TOLVARIN_CHECKS}/check_cmd_recipe.cmake)
  set_tests_properties(windows.cmd_recipe PROPERTIES FIXTURES_REQUIRED wine)

  get_property(wine_tests DIRECTORY PROPERTY TESTS)
  set_tests_properties(${wine_tests} PROPERTIES ENVIRONMENT
    "WINEPREFIX=${CMAKE_CURRENT_BINARY_DIR}/wineprefix;WINEARCH=win32;WINEDEBUG=-all;LC_ALL=C.UTF-8")
endif()
