# SPDX-License-Identifier: MIT
# Format, licence lines and static analysis of the sources, for developers:
# a newer analyser may find fault with code that is fine, so a packager's
# build does not run them.
add_test(NAME lint.spdx
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/check_spdx.cmake)
file(GLOB tolvarin_sources ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h
  ${PROJECT_SOURCE_DIR}/tests/*.cpp)
tolvarin_find_test_tool(CLANG_FORMAT clang-format clang-format "the format check")
if(CLANG_FORMAT)
  add_test(NAME lint.clang_format
    COMMAND ${CLANG_FORMAT} --dry-run --Werror ${tolvarin_sources})
endif()
tolvarin_find_test_tool(CLANG_TIDY clang-tidy clang-tidy "a static analysis")
if(CLANG_TIDY)
  # Only what is built has compile commands to check it with.
  list(FILTER tolvarin_sources INCLUDE REGEX "\\.cpp$")
  if(NOT TARGET levels_test)
    list(FILTER tolvarin_sources EXCLUDE REGEX "/levels_test\\.cpp$")
  endif()
  add_test(NAME lint.clang_tidy
    COMMAND ${CLANG_TIDY} --quiet -p ${PROJECT_BINARY_DIR} ${tolvarin_sources})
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
