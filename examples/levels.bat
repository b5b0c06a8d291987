@echo off
rem SPDX-License-Identifier: MIT
rem Writes FILE.levels for each file named or matched; Tolvarin's 1 is a report.
setlocal EnableDelayedExpansion
for %%f in (%*) do (
  Tolvarin.exe "%%~f" > "%%~f.levels"
  if !errorlevel! equ 1 (
    echo %%~f: report
  ) else (
    echo %%~f: no report
    del "%%~f.levels"
  )
)
