#!/bin/bash
# SPDX-License-Identifier: MIT
# Starts or stops the Wine session that the Windows tests run in.
#
# start: a persistent wineserver and a booted prefix, so that Wine's
# background services are up before the first case and do not hold a case's
# standard output open; stop: ends the wineserver and all it started.
# WINEPREFIX and WINEDEBUG come from the test's environment.
set -eu
case "${1:-}" in
start)
  mkdir -p "$WINEPREFIX"
  wineserver -p >/dev/null 2>&1 </dev/null
  wineboot -i >/dev/null 2>&1 </dev/null
  ;;
stop)
  wineserver -k >/dev/null 2>&1 </dev/null || true
  ;;
*)
  echo "usage: wine-session.sh start|stop" >&2
  exit 2
  ;;
esac
