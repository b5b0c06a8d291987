# SPDX-License-Identifier: MIT
# Included by the legs whose program runs on the build machine: strace
# counts the writes of one report to a pipe and to a pseudo-terminal, which
# must be one each. Where ptrace is refused they are skipped.
tolvarin_find_test_tool(STRACE strace strace "the one-write check")
if(STRACE AND Python3_Interpreter_FOUND)
  foreach(output pipe terminal)
    add_test(NAME output.one_write_to_${output}
      COMMAND ${Python3_EXECUTABLE} ${TOLVARIN_CHECKS}/check_one_write.py
        --program $<TARGET_FILE:Tolvarin> --sample ${PROJECT_SOURCE_DIR}/examples/sample.dat
        --output ${output})
    tolvarin_may_skip(output.one_write_to_${output})
  endforeach()
endif()
