@echo off
rem SPDX-License-Identifier: MIT
rem levels.bat FILE_OR_PATTERN...: writes FILE.levels beside each file named
rem or matched, and keeps it only for a report: Tolvarin exited with exactly 1
rem and wrote nothing to standard error, so a program that cannot start
rem counts as no report. It runs the Tolvarin.exe beside it, else the one on
rem Path. Delayed expansion is off, since it would eat each "!" in a name;
rem %%~f is expanded after the line is parsed, so "%", "&", "^", ";" and
rem parentheses in a name are taken as they are.
setlocal DisableDelayedExpansion
set "tolvarin=%~dp0Tolvarin.exe"
if not exist "%tolvarin%" for %%p in (Tolvarin.exe) do set "tolvarin=%%~$PATH:p"
if not defined tolvarin (
  echo levels.bat: Tolvarin.exe is neither beside this batch file nor on Path.
  goto wait
)
set "matched="
set "errors=%TEMP%\levels-%RANDOM%.err"
for %%f in (%*) do (
  set "matched=1"
  "%tolvarin%" "%%~f" > "%%~f.levels" 2> "%errors%"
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
if defined matched exit /b 0
echo Usage: levels.bat FILE_OR_PATTERN...
echo Writes FILE.levels beside each file that has a report, for example:
echo   levels.bat "C:\My data\*.dat"
:wait
rem Double-clicked, it was started by its full name, and its window would
rem close before the words above could be read.
if "%~f0" == "%~0" pause
exit /b 0
