# SPDX-License-Identifier: MIT
# Runs windows/levels.bat under Wine's cmd on a data folder of files with a
# report, under names that a batch file easily mangles, and names that give
# none (one that does not exist, a folder, a pattern that matches nothing):
# with Tolvarin.exe beside it, run from its own folder and from the data
# folder by its full name; with the program only on Path; with a stand-in
# that exits with 1 after writing to standard error, as a program that
# cannot start does, which may not count as a report; with no program
# anywhere, when it must say so in one line; and with nothing to do, when it
# says how to use it. Each run's exit status is checked: 0 when every file
# had a report, 1 when some had none, 2 for no program or nothing to do.
# It waits for a key only when Explorer started it, as cmd.exe /c ""FULL
# NAME" FILE...", which %CMDCMDLINE% shows; Wine's cmd does not set that
# variable, so each run sets it as Windows would: typed at a prompt (cmd's
# own command line), run by a script with cmd /c, or started by Explorer;
# one run leaves it unset, as Wine's cmd does.
# The batch file itself must have CR LF line ends.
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
# Each run's folder: the batch file, the program beside it (or not), data/
# with a subfolder.
foreach(run real on_path loader_failure missing)
  file(MAKE_DIRECTORY ${WORK}/${run}/data/sub)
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
string(REPLACE "/" "\\" real_batch "Z:${WORK}/real/levels.bat")
set(winepath "")
set(usage "Usage: levels.bat FILE_OR_PATTERN..."
  "Writes FILE.levels beside each file that has a report, for example:"
  "  levels.bat \"C:\\My data\\*.dat\"")
# %CMDCMDLINE% as Windows sets it: cmd typed at, or a script's cmd /c.
set(typed "\"C:\\windows\\system32\\cmd.exe\"")
set(by_script "C:\\windows\\system32\\cmd.exe /c \"${real_batch}\"")
set(pause_prompt "Press any key to continue...")

# run_batch(RUN FOLDER STARTED EXPECTED STATUS ARGUMENT...): runs the batch
# file of RUN from FOLDER (under WORK) with %CMDCMDLINE% set to STARTED (unset
# where it is empty), a key
# waiting on standard input, and winepath's folders added to Windows' Path,
# and fails unless the lines it prints, sorted (a wildcard's matches come in
# the file system's order), are the list EXPECTED, and it exits with STATUS.
function(run_batch run folder started expected status)
  file(WRITE ${WORK}/key.txt "x\r\n")
  set(cmdcmdline "CMDCMDLINE=${started}")
  if(started STREQUAL "")
    set(cmdcmdline --unset=CMDCMDLINE)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPATH=${winepath} "${cmdcmdline}"
      ${WINE} cmd /c ${ARGN}
    WORKING_DIRECTORY ${WORK}/${folder} OUTPUT_VARIABLE out ERROR_QUIET
    INPUT_FILE ${WORK}/key.txt RESULT_VARIABLE result)
  # Wine's pause leaves its prompt's line open, after a space.
  string(REPLACE "\r" "" out "${out}")
  string(REGEX REPLACE "\n$" "" out "${out}")
  string(REGEX REPLACE " $" "" out "${out}")
  string(REPLACE ";" "<semicolon>" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  list(SORT lines)
  list(SORT expected)
  if(NOT lines STREQUAL expected)
    string(REPLACE ";" "\n" lines "${lines}")
    string(REPLACE ";" "\n" expected "${expected}")
    message(FATAL_ERROR "levels.bat (${run}, ${ARGN}) printed:\n${lines}\nexpected:\n${expected}")
  endif()
  if(NOT result STREQUAL status)
    message(FATAL_ERROR "levels.bat (${run}, ${ARGN}) exited with ${result}, expected ${status}")
  endif()
endfunction()

# run_data(RUN FOLDER PREFIX VERDICT STATUS ARGUMENT...): run_batch, started
# as data_started says, on the data files, each named PREFIX and its name, which must each get
# VERDICT ("report" or "no report") and keep FILE.levels only for a report.
function(run_data run folder prefix verdict status)
  set(expected "")
  foreach(name IN LISTS names)
    if(verdict STREQUAL "report")
      list(APPEND expected "${prefix}${name}: report in ${name}.levels")
    else()
      list(APPEND expected "${prefix}${name}: no report")
    endif()
  endforeach()
  run_batch(${run} ${folder} "${data_started}" "${expected}" ${status} ${ARGN} "${prefix}*.dat")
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

# Typed by its own name and by its full name, on Path (with no %CMDCMDLINE%),
# with a program that cannot start.
set(data_started "${typed}")
run_data(real real "data\\" report 0 levels.bat)
run_data(real real/data "" report 0 ${real_batch})
set(winepath ${elsewhere})
set(data_started "")
run_data(on_path on_path "data\\" report 0 levels.bat)
set(data_started "${typed}")
set(winepath "")
run_data(loader_failure loader_failure "data\\" "no report" 1 levels.bat)
# Names that give no report each say why, and make the status 1.
run_batch(real real "${typed}"
  "data\\gone.dat: no such file;data\\sub: a folder, not a file;no file matches data\\no*.dat;data\\sample.dat: report in sample.dat.levels"
  1 levels.bat "data\\gone.dat" "data\\sub" "data\\no*.dat" "data\\sample.dat")
if(NOT EXISTS ${WORK}/real/data/sample.dat.levels OR EXISTS ${WORK}/real/data/gone.dat.levels)
  message(FATAL_ERROR "levels.bat kept the wrong .levels files")
endif()
file(REMOVE ${WORK}/real/data/sample.dat.levels)
# A pattern leaves out the .levels reports that a run before it wrote (no
# FILE.levels.levels); a .levels file named by itself is read as any file.
set(reported "")
foreach(name IN LISTS names)
  list(APPEND reported "data\\${name}: report in ${name}.levels")
endforeach()
run_batch(real real "${typed}" "${reported}" 0 levels.bat "data\\*.dat")
run_batch(real real "${typed}" "${reported}" 0 levels.bat "data\\*")
run_batch(real real "${typed}"
  "data\\sample.dat.levels: report in sample.dat.levels.levels" 0
  levels.bat "data\\sample.dat.levels")
file(GLOB twice "${WORK}/real/data/*.levels.levels")
if(NOT twice STREQUAL "${WORK}/real/data/sample.dat.levels.levels")
  message(FATAL_ERROR "levels.bat wrote reports of its reports: ${twice}")
endif()
file(GLOB reports "${WORK}/real/data/*.levels")
file(REMOVE ${reports})
# Typed in cmd, a name that holds "&", "^", parentheses, ",", ";" or "="
# must be quoted, as README.txt says: cmd splits the line at them before
# levels.bat sees it. Quoted (here in a batch file of its own, as a user
# types the line), each arrives whole and is kept whole.
file(MAKE_DIRECTORY ${WORK}/real/odd)
set(odd_names "a&b.dat" "c^d.dat" "(e)f.dat" "g,h<semicolon>i=j.dat")
set(typed_line "@levels.bat")
set(expected "")
foreach(name IN LISTS odd_names)
  string(REPLACE "<semicolon>" ";" file_name "${name}")
  file(COPY_FILE ${SAMPLE} "${WORK}/real/odd/${file_name}")
  string(APPEND typed_line " \"odd\\${file_name}\"")
  list(APPEND expected "odd\\${name}: report in ${name}.levels")
endforeach()
file(WRITE ${WORK}/real/typed.bat "${typed_line}\r\n")
run_batch(real real "${typed}" "${expected}" 0 typed.bat)
file(REMOVE_RECURSE ${WORK}/real/odd)
# No program anywhere, or nothing to do: status 2.
run_batch(missing missing "${typed}"
  "levels.bat: Tolvarin.exe is neither beside this batch file nor on Path." 2
  levels.bat data\\*.dat)
run_batch(real real "${typed}" "${usage}" 2 levels.bat)
run_batch(real real "${typed}" "${usage}" 2 ${real_batch})
run_batch(real real "${by_script}" "${usage}" 2 ${real_batch})
# Started by Explorer, double-clicked or with a file dropped on it, it
# waits for a key at the end.
run_batch(real real "C:\\windows\\system32\\cmd.exe /c \"\"${real_batch}\" \""
  "${usage};${pause_prompt}" 2 ${real_batch})
string(REPLACE "/" "\\" dropped "Z:${WORK}/real/data/salt & pepper.dat")
run_batch(real real "C:\\windows\\system32\\cmd.exe /c \"\"${real_batch}\" \"${dropped}\"\""
  "${dropped}: report in salt & pepper.dat.levels;${pause_prompt}" 0 ${real_batch} ${dropped})
# In a folder that may not be written a file's report cannot be kept
# beside it: it says so, not that the file gave none, and the status is 1.
# Root writes any folder: there the case needs another user, as CI's.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(uid STREQUAL "0")
  message(STATUS "not covered as root, who writes any folder: levels.bat in a read-only folder")
else()
  file(MAKE_DIRECTORY ${WORK}/real/locked)
  file(COPY_FILE ${SAMPLE} ${WORK}/real/locked/ok.dat)
  file(CHMOD ${WORK}/real/locked DIRECTORY_PERMISSIONS OWNER_READ OWNER_EXECUTE)
  run_batch(real real "${typed}"
    "locked\\ok.dat: report, but ok.dat.levels could not be written;locked\\ok.dat: report, but ok.dat.levels could not be written"
    1
    levels.bat "locked\\ok.dat" "locked\\*.dat")
  file(CHMOD ${WORK}/real/locked DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endif()
file(REMOVE_RECURSE ${WORK})
