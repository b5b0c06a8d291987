# SPDX-License-Identifier: MIT
# The checks of a Linux program linked against glibc, native or cross-built;
# not of a sanitizer build, whose run-time is a library of its own. They read the tools' English words,
# so the tools run in the C locale; the locale_fr. tests run them again under
# a French locale to show that the checks hold there.
# link.NAME runs the command in link_command_NAME.
set(link_tests no_libstdcxx no_libstdcxx.table)
# The programs load no C++ run-time library.
set(link_command_no_libstdcxx ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:Tolvarin>
  -P ${TOLVARIN_CHECKS}/check_dynamic_deps.cmake)
set(link_command_no_libstdcxx.table ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tolvarin-table>
  -P ${TOLVARIN_CHECKS}/check_dynamic_deps.cmake)

# Debian's hardening, as devscripts' hardening-check sees it, of what this
# build promises: the project's own flags where TOLVARIN_HARDENING is on,
# and whatever the packager's flags bring. The compiler tells which macros
# the flags define (__SSP_STRONG__, __PIE__, __OPTIMIZE__, _FORTIFY_SOURCE).
# Control-flow marking is left out: Debian 12's start-up files carry no
# CET property, so no program linked here has it. clang++ fortifies no
# formatted output in C++, so with clang++ fortification is not asked for.
tolvarin_find_test_tool(HARDENING_CHECK hardening-check devscripts "the hardening check")
if(HARDENING_CHECK)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
  set(promised_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
  set(link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${build_type}}")
  if(TOLVARIN_HARDENING)
    string(APPEND promised_flags " -fstack-protector-strong -fPIE")
    if(build_type MATCHES "^(RELEASE|RELWITHDEBINFO|MINSIZEREL)$")
      string(APPEND promised_flags " -D_FORTIFY_SOURCE=2")
    endif()
    string(APPEND link_flags " -Wl,-z,relro -Wl,-z,now")
  endif()
  separate_arguments(promised_flags UNIX_COMMAND "${promised_flags}")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${promised_flags} -dM -E -x c++ /dev/null
    OUTPUT_VARIABLE macros ERROR_QUIET)
  # Each promise: where to look, what shows it, the option that drops it.
  set(hardening_options --nocfprotection)
  foreach(promise IN ITEMS
      "macros;#define __SSP(_STRONG|_ALL)?__ ;--nostackprotector"
      "macros;#define __PIE__ ;--nopie"
      "macros;#define __OPTIMIZE__ ;--nofortify"
      "macros;#define _FORTIFY_SOURCE [1-9];--nofortify"
      "link_flags;relro;--norelro"
      "link_flags;-z,?now|--now|bindnow;--nobindnow")
    list(GET promise 0 where)
    list(GET promise 1 pattern)
    list(GET promise 2 option)
    if(NOT ${where} MATCHES "${pattern}")
      list(APPEND hardening_options ${option})
    endif()
  endforeach()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(APPEND hardening_options --nofortify)
  endif()
  # The one call that glibc could check, fread into the read window, is
  # proven safe at compile time, so a fortified program calls no __*_chk
  # function for hardening-check to see: where fortification is promised,
  # link.fortified_sources asks the compiler whether each source's own
  # command fortifies it.
  if(NOT "--nofortify" IN_LIST hardening_options)
    set(link_command_fortified_sources ${CMAKE_COMMAND}
      -DCOMPILE_COMMANDS=${PROJECT_BINARY_DIR}/compile_commands.json
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR} "-DSOURCES=src/core/levels.cpp\\;src/programs/main.cpp\\;src/core/many_files.cpp\\;src/walk/walk_order.cpp\\;src/walk/walk_pool.cpp\\;src/walk/file_prefix.cpp\\;src/platform/files_posix.cpp\\;src/programs/table.cpp\\;src/programs/table_output.cpp"
      -P ${TOLVARIN_CHECKS}/check_fortified_sources.cmake)
    list(APPEND link_tests fortified_sources)
    list(APPEND hardening_options --nofortify)
  endif()
  list(REMOVE_DUPLICATES hardening_options)
  message(STATUS "The hardening check asks for what the flags promise: ${hardening_options}")
  set(link_command_hardened ${CMAKE_COMMAND} -E env LC_ALL=C
    ${HARDENING_CHECK} ${hardening_options} $<TARGET_FILE:Tolvarin>)
  set(link_command_hardened.table ${CMAKE_COMMAND} -E env LC_ALL=C
    ${HARDENING_CHECK} ${hardening_options} $<TARGET_FILE:tolvarin-table>)
  list(APPEND link_tests hardened hardened.table)
endif()
foreach(name IN LISTS link_tests)
  add_test(NAME link.${name} COMMAND ${link_command_${name}})
endforeach()

# A French locale of the build's own, made by localedef into the build
# tree, so that nothing needs installing but the locale sources.
find_program(LOCALEDEF localedef)
if(LOCALEDEF AND EXISTS /usr/share/i18n/locales/fr_FR)
  set(locale_dir ${CMAKE_CURRENT_BINARY_DIR}/locales)
  file(MAKE_DIRECTORY ${locale_dir})
  add_test(NAME locale_fr.make
    COMMAND ${LOCALEDEF} -i fr_FR -f UTF-8 ${locale_dir}/fr_FR.UTF-8)
  set_tests_properties(locale_fr.make PROPERTIES FIXTURES_SETUP locale_fr)
  foreach(name IN LISTS link_tests)
    add_test(NAME locale_fr.link.${name} COMMAND ${link_command_${name}})
    set_tests_properties(locale_fr.link.${name} PROPERTIES FIXTURES_REQUIRED locale_fr
      ENVIRONMENT "LOCPATH=${locale_dir};LANG=fr_FR.UTF-8;LC_ALL=fr_FR.UTF-8")
  endforeach()
else()
  tolvarin_tests_left_out("the link checks under a French locale need its sources" locales)
endif()
