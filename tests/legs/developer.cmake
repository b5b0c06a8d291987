# SPDX-License-Identifier: MIT
# Format, licence lines and static analysis of the sources, for developers:
# a newer analyser may find fault with code that is fine, so a packager's
# build does not run them.
add_test(NAME lint.spdx
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -P ${TOLVARIN_CHECKS}/check_spdx.cmake)
file(GLOB tolvarin_sources ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h
  ${PROJECT_SOURCE_DIR}/tests/*/*.cpp ${PROJECT_SOURCE_DIR}/web/*.cpp)
tolvarin_find_test_tool(CLANG_FORMAT clang-format clang-format "the format check")
if(CLANG_FORMAT)
  add_test(NAME lint.clang_format
    COMMAND ${CLANG_FORMAT} --dry-run --Werror ${tolvarin_sources})
endif()
tolvarin_find_test_tool(CLANG_TIDY clang-tidy clang-tidy "a static analysis")
if(CLANG_TIDY)
  # One test per source built here (only they have compile commands), so that
  # ctest -j runs them side by side; the Windows-only sources are left out.
  set(built_sources src/levels.cpp src/main.cpp tests/support/fail_window_alloc.cpp)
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

# The table of legs and the presets name the same builds.
if(Python3_Interpreter_FOUND)
  add_test(NAME lint.legs
    COMMAND ${Python3_EXECUTABLE} ${TOLVARIN_CHECKS}/check_legs.py --source-dir ${PROJECT_SOURCE_DIR})
endif()
