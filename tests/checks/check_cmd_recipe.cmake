# SPDX-License-Identifier: MIT
# Runs examples/levels.bat under Wine's cmd on a data folder of files with a
# report, under names that a batch file easily mangles, and a name that does
# not open; then with the program's name misspelt (cmd's status 9009), and
# with a stand-in that exits with 1 after writing to standard error, as a
# program that cannot start does: neither may count as a report. The batch
# file itself must have CR LF line ends.
# WINE, PROGRAM, LOADER_FAILURE, RECIPE, SAMPLE and WORK come from the test.
# In hex, as file(READ) as text drops each CR: every LF follows a CR, and
# the file ends in one. Pairs are matched from the start, so that a match
# never straddles two bytes.
file(READ ${RECIPE} recipe_hex HEX)
string(REGEX REPLACE "(..)" "\\1 " recipe_bytes "${recipe_hex}")
string(REPLACE "0d 0a " "" without_crlf "${recipe_bytes}")
if(without_crlf MATCHES "(^| )(0a|0d) " OR NOT recipe_hex MATCHES "0d0a$")
  message(FATAL_ERROR "${RECIPE} has line ends other than CR LF: check .gitattributes")
endif()
file(READ ${RECIPE} recipe)
string(REPLACE "\n" "\r\n" recipe "${recipe}")

file(REMOVE_RECURSE ${WORK})
# Names with every character that cmd treats specially and a file name may
# hold, each a copy of the sample; <semicolon> stands for the ";" that would
# split a CMake list.
set(names "sample.dat" "wow!.dat" "100% sure.dat" "salt & pepper.dat" "(draft) copy.dat"
  "semi<semicolon>colon,comma=equals.dat" "caret^and'quote.dat" "at@hash#dollar$.dat"
  "%PATH%.dat")
foreach(run real misspelt loader_failure)
  file(MAKE_DIRECTORY ${WORK}/${run}/data)
  foreach(name IN LISTS names)
    string(REPLACE "<semicolon>" ";" name "${name}")
    file(COPY_FILE ${SAMPLE} "${WORK}/${run}/data/${name}")
  endforeach()
endforeach()
file(COPY_FILE ${PROGRAM} ${WORK}/real/Tolvarin.exe)
file(COPY_FILE ${PROGRAM} ${WORK}/misspelt/Tolvarin.exe)
file(COPY_FILE ${LOADER_FAILURE} ${WORK}/loader_failure/Tolvarin.exe)
file(WRITE ${WORK}/real/levels.bat "${recipe}")
file(WRITE ${WORK}/loader_failure/levels.bat "${recipe}")
string(REPLACE "Tolvarin.exe" "Tolvarn.exe" misspelt "${recipe}")
file(WRITE ${WORK}/misspelt/levels.bat "${misspelt}")

# The lines it prints, sorted, as the order of a wildcard's matches is the
# file system's.
function(run_recipe run verdict)
  execute_process(COMMAND ${WINE} cmd /c levels.bat "data\\*.dat" "data\\gone.dat"
    WORKING_DIRECTORY ${WORK}/${run} OUTPUT_VARIABLE out ERROR_QUIET INPUT_FILE /dev/null)
  string(REPLACE "\r" "" out "${out}")
  # cmd's own complaint about a missing program is not the recipe's output.
  string(REGEX REPLACE "[^\n]*(recognize|not recognized)[^\n]*\n" "" out "${out}")
  string(REGEX REPLACE "\n$" "" out "${out}")
  string(REPLACE ";" "<semicolon>" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  list(SORT lines)
  set(expected "data\\gone.dat: no report")
  foreach(name IN LISTS names)
    list(APPEND expected "data\\${name}: ${verdict}")
  endforeach()
  list(SORT expected)
  if(NOT lines STREQUAL expected)
    string(REPLACE ";" "\n" lines "${lines}")
    string(REPLACE ";" "\n" expected "${expected}")
    message(FATAL_ERROR "levels.bat (${run}) printed:\n${lines}\nexpected:\n${expected}")
  endif()
  foreach(name IN LISTS names)
    string(REPLACE "<semicolon>" ";" name "${name}")
    if(EXISTS "${WORK}/${run}/data/${name}.levels")
      set(exists report)
    else()
      set(exists "no report")
    endif()
    if(NOT exists STREQUAL verdict)
      message(FATAL_ERROR "levels.bat (${run}): ${name}.levels is kept for ${exists}")
    endif()
  endforeach()
endfunction()

run_recipe(real report)
run_recipe(misspelt "no report")
run_recipe(loader_failure "no report")
file(REMOVE_RECURSE ${WORK})
