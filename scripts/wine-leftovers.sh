#!/usr/bin/env bash
# wine-leftovers.sh <build folder>: lists the programs still running in the
# build's Wine prefix, with where their output goes. Run after a failed test
# run, before the session stops: a program that outlived its test (and may
# hold that test's output open, which keeps CTest waiting) shows here beside
# Wine's own background programs, whose output goes nowhere.
set -uo pipefail
prefix=$(cd "$1" && pwd)/wineprefix
echo "== programs running in $prefix"
for proc in /proc/[0-9]*; do
  { tr "\0" "\n" <"$proc/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$prefix" || continue
  pid=${proc#/proc/}
  age=$(($(date +%s) - $(stat -c %Y "$proc" 2>/dev/null || date +%s)))
  printf '%s (%s s): %s; output %s, errors %s\n' "$pid" "$age" \
    "$({ tr "\0" " " <"$proc/cmdline"; } 2>/dev/null | cut -c1-160)" \
    "$(readlink "$proc/fd/1" 2>/dev/null)" "$(readlink "$proc/fd/2" 2>/dev/null)"
done
