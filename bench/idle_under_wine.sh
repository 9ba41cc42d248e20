#!/usr/bin/env bash
# idle_under_wine.sh [seconds]: the idle guard's cost under Wine beside the
# bare 60 Hz loop. Starts each in console mode, lets it settle for 20 s, then
# counts its processor time over the window and reads its memory at the end.
# Run after a Windows build: bench/idle_under_wine.sh 60
set -euo pipefail
cd "$(dirname "$0")/.."
window=${1:-40}
build=build/windows
cmake --build --preset windows --target quorv-guard bare_loop >/dev/null
scripts/wine-session.sh start "$build"
trap 'scripts/wine-session.sh stop "$build"' EXIT

# The Linux process that runs that Windows program in this build's prefix
# (other prefixes may run programs of the same name).
linux_pid() {
  local p
  for p in $(pgrep -f "$1"); do
    if [ "$(readlink "/proc/$p/exe")" != "" ] && tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null |
      grep -qx "WINEPREFIX=$PWD/$build/wineprefix"; then
      echo "$p"
      return
    fi
  done
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
measure() {
  local name=$1 exe=$2
  "$build/wine-run" "$exe" >/dev/null 2>&1 &
  local launcher=$!
  sleep 20
  local pid
  pid=$(linux_pid "$exe")
  local before after
  before=$(cpu_ticks "$pid")
  sleep "$window"
  after=$(cpu_ticks "$pid")
  local hz
  hz=$(getconf CLK_TCK)
  # Private: the process's own memory (anonymous, or pages it wrote). The
  # file pages only it maps (its image, mostly) are counted apart: they are
  # read from the file again when the system needs the memory.
  local rss private file_only
  rss=$(awk '/^Rss:/ {print $2}' "/proc/$pid/smaps_rollup")
  private=$(awk '/^Private_Dirty:/ {print $2}' "/proc/$pid/smaps_rollup")
  file_only=$(awk '/^Private_Clean:/ {print $2}' "/proc/$pid/smaps_rollup")
  printf '%-10s cpu %6.2f %% of a core   resident %6.1f MB   private %6.1f MiB   file pages of its own %6.1f MiB\n' \
    "$name" "$(echo "100 * ($after - $before) / $hz / $window" | bc -l)" "$(echo "$rss * 1024 / 1000000" | bc -l)" \
    "$(echo "$private / 1024" | bc -l)" "$(echo "$file_only / 1024" | bc -l)"
  kill "$pid" 2>/dev/null || true
  kill "$launcher" 2>/dev/null || true
  wait "$launcher" 2>/dev/null || true
}
measure "bare loop" "$build/bench/bare_loop.exe"
measure "guard" "$build/guard/quorv-guard.exe"
