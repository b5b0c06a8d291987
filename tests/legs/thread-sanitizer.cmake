# SPDX-License-Identifier: MIT
# The ThreadSanitizer build's tests: only what runs the walk's threads, the
# walk's unit tests and tolvarin-table over a tree with 2, 16 and 64
# threads. A data race ends a run with ThreadSanitizer's report and status.

set(tsan_environment "TSAN_OPTIONS=halt_on_error=1 exitcode=66")
find_package(GTest)
if(GTest_FOUND)
  add_executable(many_files_test unit/many_files_test.cpp)
  target_link_libraries(many_files_test PRIVATE tolvarin_files GTest::gtest_main)
  include(GoogleTest)
  gtest_add_tests(TARGET many_files_test TEST_PREFIX unit. TEST_LIST walk_unit_tests)
  set_tests_properties(${walk_unit_tests} PROPERTIES ENVIRONMENT "${tsan_environment}")
else()
  tolvarin_tests_left_out("the walk's unit tests need GoogleTest" libgtest-dev)
endif()
if(Python3_Interpreter_FOUND)
  add_test(NAME threads.table_over_a_tree
    COMMAND ${Python3_EXECUTABLE} ${TOLVARIN_CHECKS}/check_walk_threads.py
      --program $<TARGET_FILE:tolvarin-table>)
  set_tests_properties(threads.table_over_a_tree PROPERTIES ENVIRONMENT "${tsan_environment}")
endif()
