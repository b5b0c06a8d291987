# SPDX-License-Identifier: MIT
# Runs examples/levels.bat under Wine's cmd on a data folder with a file that
# has a report and a name that does not open; then again with the program's
# name misspelt, where cmd's status 9009 must not count as a report.
# WINE, PROGRAM, RECIPE, SAMPLE and WORK come from the test.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data)
file(COPY ${PROGRAM} DESTINATION ${WORK})
file(COPY ${SAMPLE} DESTINATION ${WORK}/data)
get_filename_component(sample_name ${SAMPLE} NAME)
file(READ ${RECIPE} recipe)
string(REPLACE "\n" "\r\n" recipe "${recipe}")
file(WRITE ${WORK}/levels.bat "${recipe}")
string(REPLACE "Tolvarin.exe" "Tolvarn.exe" misspelt "${recipe}")
file(WRITE ${WORK}/misspelt.bat "${misspelt}")

function(run_recipe batch expected)
  execute_process(COMMAND ${WINE} cmd /c ${batch} "data\\*.dat" "data\\gone.dat"
    WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE out ERROR_QUIET INPUT_FILE /dev/null)
  string(REPLACE "\r" "" out "${out}")
  # cmd's own complaint about a missing program is not the recipe's output.
  string(REGEX REPLACE "[^\n]*(recognize|not recognized)[^\n]*\n" "" out "${out}")
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "${batch} printed:\n${out}\nexpected:\n${expected}")
  endif()
endfunction()

run_recipe(levels.bat "data\\${sample_name}: report\ndata\\gone.dat: no report\n")
if(NOT EXISTS ${WORK}/data/${sample_name}.levels OR EXISTS ${WORK}/data/gone.dat.levels)
  message(FATAL_ERROR "levels.bat kept the wrong .levels files")
endif()
run_recipe(misspelt.bat "data\\${sample_name}: no report\ndata\\gone.dat: no report\n")
file(REMOVE_RECURSE ${WORK})
