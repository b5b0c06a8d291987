@echo off
rem SPDX-License-Identifier: MIT
rem Writes FILE.levels for each file named or matched, and keeps it only for
rem a report: Tolvarin exited with exactly 1 and wrote nothing to standard
rem error. So cmd's 9009 for a missing program, and a program that cannot
rem start, count as no report. Delayed expansion is off, since it would eat
rem each "!" in a name; %%~f is expanded after the line is parsed, so "%",
rem "&", "^", ";" and parentheses in a name are taken as they are.
setlocal DisableDelayedExpansion
set "errors=%TEMP%\levels-%RANDOM%.err"
for %%f in (%*) do (
  Tolvarin.exe "%%~f" > "%%~f.levels" 2> "%errors%"
  if errorlevel 2 (
    del "%%~f.levels"
  ) else if not errorlevel 1 (
    del "%%~f.levels"
  ) else (
    for %%e in ("%errors%") do if not %%~ze == 0 del "%%~f.levels"
  )
  if exist "%%~f.levels" (echo %%~f: report) else (echo %%~f: no report)
)
del "%errors%" 2> nul
