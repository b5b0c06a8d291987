# SPDX-License-Identifier: MIT
# Format, licence lines and static analysis of the sources, and the checks of
# the suite's own scripts (the table of legs, tests/run-all.sh), for developers:
# a newer analyser may find fault with code that is fine, so a packager's
# build does not run them.
add_test(NAME lint.spdx
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -P ${TOLVARIN_CHECKS}/check_spdx.cmake)
file(GLOB_RECURSE tolvarin_sources ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
file(GLOB test_and_page_sources ${PROJECT_SOURCE_DIR}/tests/*/*.cpp ${PROJECT_SOURCE_DIR}/web/*.cpp)
list(APPEND tolvarin_sources ${test_and_page_sources})
tolvarin_find_test_tool(CLANG_FORMAT clang-format clang-format "the format check")
if(CLANG_FORMAT)
  add_test(NAME lint.clang_format
    COMMAND ${CLANG_FORMAT} --dry-run --Werror ${tolvarin_sources})
endif()
tolvarin_find_test_tool(CLANG_TIDY clang-tidy clang-tidy "a static analysis")
if(CLANG_TIDY)
  # One test per source built here (only they have compile commands), so that
  # ctest -j runs them side by side: every source of the programs and of
  # their libraries (the Windows-only ones are not built here), and the
  # tests'.
  set(built_sources tests/support/fail_window_alloc.cpp)
  foreach(target IN ITEMS tolvarin_levels tolvarin_files Tolvarin tolvarin-table)
    get_target_property(target_sources ${target} SOURCES)
    foreach(source IN LISTS target_sources)
      if(source MATCHES "[.]cpp$")
        list(APPEND built_sources ${source})
      endif()
    endforeach()
  endforeach()
  if(TARGET levels_test)
    list(APPEND built_sources tests/unit/levels_test.cpp)
  endif()
  # In the unit tests the analyser does not step into virtual calls: every
  # test body is one, reached through GoogleTest's fixture machinery, and
  # following each through it took two thirds of a minute. It still follows
  # every other call, and the tests' own code is all analysed.
  set(extra_args_levels_test --extra-arg=-Xclang --extra-arg=-analyzer-config
    --extra-arg=-Xclang --extra-arg=ipa=basic-inlining)
  if(TARGET many_files_test)
    list(APPEND built_sources tests/unit/many_files_test.cpp)
    set(extra_args_many_files_test ${extra_args_levels_test})
  endif()
  if(TARGET glob_test)
    list(APPEND built_sources tests/unit/glob_test.cpp)
    set(extra_args_glob_test ${extra_args_levels_test})
  endif()
  foreach(source IN LISTS built_sources)
    get_filename_component(name ${source} NAME_WE)
    add_test(NAME lint.clang_tidy.${name}
      COMMAND ${CLANG_TIDY} --quiet -p ${PROJECT_BINARY_DIR} ${extra_args_${name}}
        ${PROJECT_SOURCE_DIR}/${source})
  endforeach()
endif()
tolvarin_find_test_tool(CPPCHECK cppcheck cppcheck "a static analysis")
if(CPPCHECK)
  # Test functions are registered by GoogleTest's macros, not called.
  add_test(NAME lint.cppcheck
    COMMAND ${CPPCHECK} --project=${PROJECT_BINARY_DIR}/compile_commands.json
      --library=googletest --enable=all --inline-suppr --error-exitcode=1 --quiet
      --suppress=missingIncludeSystem --suppress=unusedFunction:${PROJECT_SOURCE_DIR}/tests/*
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
endif()

# The table of legs and the presets name the same legs.
if(Python3_Interpreter_FOUND)
  add_test(NAME lint.legs
    COMMAND ${Python3_EXECUTABLE} ${TOLVARIN_CHECKS}/check_legs.py --source-dir ${PROJECT_SOURCE_DIR})
endif()

# tests/run-all.sh on a project of its own: a whole run claimed only when it
# was whole, skips counted from CTest's own list, no leg to run a failure, a
# run in part a failure that names the install command unless --partial,
# and --install's install, through sudo where not root.
if(Python3_Interpreter_FOUND)
  add_test(NAME lint.run_all
    COMMAND ${Python3_EXECUTABLE} ${TOLVARIN_CHECKS}/check_run_all.py --source-dir ${PROJECT_SOURCE_DIR})
  get_filename_component(cmake_dir ${CMAKE_COMMAND} DIRECTORY)
  set_tests_properties(lint.run_all PROPERTIES ENVIRONMENT "PATH=${cmake_dir}:$ENV{PATH}")
endif()

# Every file that spells out the report's layout is named where
# CONTRIBUTING.md says what changes with it.
if(Python3_Interpreter_FOUND)
  add_test(NAME lint.report_layout
    COMMAND ${Python3_EXECUTABLE} ${TOLVARIN_CHECKS}/check_report_layout.py
      --source-dir ${PROJECT_SOURCE_DIR})
endif()

# No sleep and no time limit of a test's own: only the one hang guard bounds
# a wait. The rules are tried first on a table of lines of their own.
if(Python3_Interpreter_FOUND)
  add_test(NAME lint.timed_waits_rules
    COMMAND ${Python3_EXECUTABLE} ${TOLVARIN_CHECKS}/check_timed_waits.py --self-test)
  add_test(NAME lint.timed_waits
    COMMAND ${Python3_EXECUTABLE} ${TOLVARIN_CHECKS}/check_timed_waits.py
      --source-dir ${PROJECT_SOURCE_DIR})
endif()
