# SPDX-License-Identifier: MIT
# Runs examples/levels.bat under Wine's cmd on a data folder of files with a
# report, under names that a batch file easily mangles, and a name that does
# not open: with Tolvarin.exe beside it, run from its own folder and from the
# data folder by its full name; with the program only on Path; with a
# stand-in that exits with 1 after writing to standard error, as a program
# that cannot start does, which may not count as a report; with no program
# anywhere, when it must say so in one line; and with nothing to do, when it
# says how to use it, waiting for a key only when started by its full name,
# as a double-click starts it. The batch file itself must have CR LF line
# ends.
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
# Each run's folder: the batch file, the program beside it (or not), data/.
foreach(run real on_path loader_failure missing)
  file(MAKE_DIRECTORY ${WORK}/${run}/data)
  file(WRITE ${WORK}/${run}/levels.bat "${recipe}")
  foreach(name IN LISTS names)
    string(REPLACE "<semicolon>" ";" name "${name}")
    file(COPY_FILE ${SAMPLE} "${WORK}/${run}/data/${name}")
  endforeach()
endforeach()
file(COPY_FILE ${PROGRAM} ${WORK}/real/Tolvarin.exe)
file(COPY_FILE ${LOADER_FAILURE} ${WORK}/loader_failure/Tolvarin.exe)
file(MAKE_DIRECTORY ${WORK}/elsewhere)
file(COPY_FILE ${PROGRAM} ${WORK}/elsewhere/Tolvarin.exe)
string(REPLACE "/" "\\" elsewhere "Z:${WORK}/elsewhere")
set(winepath "")
set(usage "Usage: levels.bat FILE_OR_PATTERN..."
  "Writes FILE.levels beside each file that has a report, for example:"
  "  levels.bat \"C:\\My data\\*.dat\"")

# run_batch(RUN FOLDER INPUT EXPECTED ARGUMENT...): runs the batch file of RUN
# from FOLDER (under WORK) with standard input from the file INPUT and
# winepath's folders added to Windows' Path, and
# fails unless the lines it prints, sorted (a wildcard's matches come in the
# file system's order), are the list EXPECTED.
function(run_batch run folder input expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPATH=${winepath} ${WINE} cmd /c ${ARGN}
    WORKING_DIRECTORY ${WORK}/${folder} OUTPUT_VARIABLE out ERROR_QUIET INPUT_FILE ${input})
  string(REPLACE "\r" "" out "${out}")
  string(REGEX REPLACE "\n$" "" out "${out}")
  string(REPLACE ";" "<semicolon>" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  list(SORT lines)
  list(SORT expected)
  if(NOT lines STREQUAL expected)
    string(REPLACE ";" "\n" lines "${lines}")
    string(REPLACE ";" "\n" expected "${expected}")
    message(FATAL_ERROR "levels.bat (${run}) printed:\n${lines}\nexpected:\n${expected}")
  endif()
endfunction()

# run_data(RUN FOLDER PREFIX VERDICT ARGUMENT...): run_batch on the data
# files, each named PREFIX and its name, which must each get VERDICT and keep
# FILE.levels only for a report; gone.dat does not open.
function(run_data run folder prefix verdict)
  set(expected "${prefix}gone.dat: no report")
  foreach(name IN LISTS names)
    list(APPEND expected "${prefix}${name}: ${verdict}")
  endforeach()
  run_batch(${run} ${folder} /dev/null "${expected}" ${ARGN} "${prefix}*.dat" "${prefix}gone.dat")
  foreach(name IN LISTS names)
    string(REPLACE "<semicolon>" ";" name "${name}")
    if(EXISTS "${WORK}/${run}/data/${name}.levels")
      set(exists report)
      file(REMOVE "${WORK}/${run}/data/${name}.levels")
    else()
      set(exists "no report")
    endif()
    if(NOT exists STREQUAL verdict)
      message(FATAL_ERROR "levels.bat (${run}): ${name}.levels is kept for ${exists}")
    endif()
  endforeach()
endfunction()

string(REPLACE "/" "\\" real_batch "Z:${WORK}/real/levels.bat")
run_data(real real "data\\" report levels.bat)
run_data(real real/data "" report ${real_batch})
set(winepath ${elsewhere})
run_data(on_path on_path "data\\" report levels.bat)
set(winepath "")
run_data(loader_failure loader_failure "data\\" "no report" levels.bat)
run_batch(missing missing /dev/null
  "levels.bat: Tolvarin.exe is neither beside this batch file nor on Path." levels.bat data\\*.dat)
run_batch(real real /dev/null "${usage}" levels.bat)
run_batch(real real /dev/null "${usage}" levels.bat "data\\nomatch*.dat")
# Started by its full name, it waits for a key after saying how to use it.
file(WRITE ${WORK}/key.txt "x\r\n")
execute_process(COMMAND ${WINE} cmd /c ${real_batch} WORKING_DIRECTORY ${WORK}/real
  OUTPUT_VARIABLE out ERROR_QUIET INPUT_FILE ${WORK}/key.txt)
if(NOT out MATCHES "Usage: levels.bat" OR NOT out MATCHES "[Pp]ress any key")
  message(FATAL_ERROR "levels.bat started by its full name did not wait for a key:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
