@echo off
rem SPDX-License-Identifier: MIT
rem levels.bat FILE_OR_PATTERN...: writes FILE.levels beside each file named
rem or matched, only for a report: Tolvarin exited with exactly 1 and wrote
rem nothing to standard error, so a program that cannot start counts as no
rem report. The report goes to a file in %TEMP% first and is then copied
rem beside the file, so that a folder that may not be written is told apart
rem from no report. It runs the Tolvarin.exe beside it, else the one on
rem Path. Exit status: 0 when every file had a report, 1 when some had none
rem or a report could not be written, 2 when there is no Tolvarin.exe or
rem nothing to do. A pattern leaves out the .levels reports that it writes;
rem a .levels file named by itself is taken. Delayed expansion is off, since
rem it would eat each "!" in a name; %%~f is expanded after the line is
rem parsed, so "%", "&", "^", ";" and parentheses in a name that a pattern
rem matches are taken as they are. A name typed must be quoted where it
rem holds a space, "&", "^", "(", ")", ",", ";" or "=": cmd splits the
rem command line at those before this file sees it, and %1 keeps a name's
rem quotes. (Wine's cmd expands no pattern in quotes, so the tests give
rem patterns unquoted.)
setlocal DisableDelayedExpansion

rem Explorer starts a batch file (double-clicked, or with files dropped on
rem it) as cmd.exe /c ""FULL NAME" FILE...", in a window that closes when it
rem ends, so then it waits for a key at the end. Typed in cmd, by any name,
rem %%CMDCMDLINE%% is that cmd's own command line instead. Each " in the line
rem becomes ?, which no name holds, so that the whole line is inside the
rem quotes of set and none of its characters is parsed. A cmd without the
rem variable (Wine's) leaves a " from the first substitution: the second
rem takes it.
set "explorer="
set "line=%CMDCMDLINE:"=?%"
set "line=%line:"=?%"
set "rest=%line:*/c ??=%"
for /f "eol=| delims=?" %%b in ("%rest%") do if /i "%%b" == "%~f0" set "explorer=1"
set "line="
set "rest="

set "status=2"
set "tolvarin=%~dp0Tolvarin.exe"
if not exist "%tolvarin%" for %%p in (Tolvarin.exe) do set "tolvarin=%%~$PATH:p"
if not defined tolvarin (
  echo levels.bat: Tolvarin.exe is neither beside this batch file nor on Path.
  goto end
)
if "%~1" == "" (
  echo Usage: levels.bat FILE_OR_PATTERN...
  echo Writes FILE.levels beside each file that has a report, for example:
  echo   levels.bat "C:\My data\*.dat"
  goto end
)

set "status=0"
set "errors=%TEMP%\levels-%RANDOM%.err"
set "report=%TEMP%\levels-%RANDOM%.txt"
:next_argument
set "matched="
for %%f in (%1) do (
  set "left_out="
  if /i "%%~xf" == ".levels" if not "%%~f" == "%~1" set "left_out=1"
  if defined left_out (
    rem A report that this file wrote, matched by a pattern.
  ) else if exist "%%~f\*" (
    set "matched=1"
    echo %%~f: a folder, not a file
    set "status=1"
  ) else if not exist "%%~f" (
    set "matched=1"
    echo %%~f: no such file
    set "status=1"
  ) else (
    set "matched=1"
    set "reported="
    "%tolvarin%" "%%~f" > "%report%" 2> "%errors%"
    if errorlevel 2 (
      rem No report.
    ) else if errorlevel 1 (
      for %%e in ("%errors%") do if %%~ze == 0 set "reported=1"
    )
    if not defined reported (
      if exist "%%~f.levels" del "%%~f.levels" 2> nul
      echo %%~f: no report
      set "status=1"
    ) else (
      copy /y "%report%" "%%~f.levels" > nul 2> nul
      if errorlevel 1 (
        echo %%~f: report, but %%~nxf.levels could not be written
        set "status=1"
      ) else (
        echo %%~f: report in %%~nxf.levels
      )
    )
  )
)
if not defined matched (
  for /f "eol=| delims=" %%p in ("%~1") do echo no file matches %%p
  set "status=1"
)
shift
if not "%~1" == "" goto next_argument
del "%errors%" "%report%" 2> nul

:end
if defined explorer pause
exit /b %status%
