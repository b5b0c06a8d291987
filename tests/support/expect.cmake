# SPDX-License-Identifier: MIT
# Included by the checks that read a built program with binutils:
# run_tool(VAR COMMAND...) runs a tool in the C locale, as its English words
# are read, and puts its output in VAR (a tool that fails ends the check);
# expect(VAR MATCHES|NOT_MATCHES REGEX WHAT) notes WHAT as a failure unless
# VAR's text does (or does not) match; expect_done(PROGRAM) ends the check
# with every failure noted.
set(ENV{LC_ALL} C)
set(failures "")

function(run_tool output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed")
  endif()
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

function(expect text condition pattern what)
  if("${${text}}" MATCHES "${pattern}")
    set(matched TRUE)
  else()
    set(matched FALSE)
  endif()
  if((condition STREQUAL "MATCHES" AND NOT matched) OR
     (condition STREQUAL "NOT_MATCHES" AND matched))
    set(failures "${failures}\n  ${what}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_done program)
  if(failures)
    message(FATAL_ERROR "${program}:${failures}")
  endif()
endfunction()
