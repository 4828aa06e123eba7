#!/usr/bin/env bash
# Runs a Windows program under Wine in the build folder's private prefix,
# creating the prefix on first use. CTest uses this as the emulator of the
# Windows build.  Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
set -euo pipefail
# Wine takes only an absolute prefix.
export WINEPREFIX=$(realpath -m "$1")
shift
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  mkdir -p "$WINEPREFIX"
  # Two runs may start together: one makes the prefix, the other waits.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
  exec 9>&-
fi
exec wine "$@"
