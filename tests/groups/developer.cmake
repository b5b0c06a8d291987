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
  # One test per source built here, with its compile commands, so that
  # ctest -j runs them side by side: every source of the programs and of
  # their libraries, and the tests'. The Windows-only ones follow.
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

  # The sources built only for Windows have no compile commands here: they
  # are analysed as the win32 leg compiles them (cmake/programs.cmake), for
  # MinGW-w64's target against its headers. Its C++ headers and its C
  # library's are taken from its g++; clang keeps its own compiler headers
  # (intrinsics), which GCC's would not suit.
  tolvarin_find_test_tool(MINGW_CXX i686-w64-mingw32-g++ g++-mingw-w64-i686
    "the static analysis of the Windows sources")
  if(MINGW_CXX)
    execute_process(COMMAND ${MINGW_CXX} -x c++ -E -v -
      INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE mingw_said RESULT_VARIABLE mingw_status)
    string(REGEX MATCH "#include <...> search starts here:\n(.*)\nEnd of search list" found
      "${mingw_said}")
    string(REGEX REPLACE "\n *" ";" mingw_folders "${CMAKE_MATCH_1}")
    set(mingw_args --target=i686-w64-mingw32 -std=c++17 -municode -fno-exceptions -fno-rtti
      -I${PROJECT_SOURCE_DIR}/src/core -I${PROJECT_SOURCE_DIR}/src/platform
      -I${PROJECT_SOURCE_DIR}/src/walk)
    foreach(folder IN LISTS mingw_folders)
      string(STRIP "${folder}" folder)
      if(folder MATCHES "/include/c[+][+]" OR folder MATCHES "i686-w64-mingw32/include$")
        get_filename_component(folder "${folder}" REALPATH)
        list(APPEND mingw_args -isystem ${folder})
      endif()
    endforeach()
    if(NOT mingw_status EQUAL 0 OR NOT mingw_args MATCHES "/include/c[+][+]")
      tolvarin_tests_left_out(
        "the static analysis of the Windows sources needs the headers of ${MINGW_CXX}, which did not name them"
        g++-mingw-w64-i686)
    else()
      file(GLOB windows_sources ${PROJECT_SOURCE_DIR}/src/*/*_win32.cpp)
      list(APPEND windows_sources ${PROJECT_SOURCE_DIR}/src/programs/show_levels.cpp)
      foreach(source IN LISTS windows_sources)
        get_filename_component(name ${source} NAME_WE)
        add_test(NAME lint.clang_tidy.${name}
          COMMAND ${CLANG_TIDY} --quiet ${source} -- ${mingw_args})
      endforeach()
    endif()
  endif()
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
