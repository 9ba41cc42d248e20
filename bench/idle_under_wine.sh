#!/usr/bin/env bash
# idle_under_wine.sh [seconds] [runs]: the idle guard's cost under Wine beside
# the bare 60 Hz loop (bench/bare_loop_win.cpp) and the bare loop with the
# process census twice a second (bench/census_loop_win.cpp), the floor of what
# the round must read. Starts each (the guard in console mode),
# lets it settle for 20 s, then counts its processor time and its threads'
# wake-ups (voluntary context switches) over the window and reads its memory
# at the end. They alternate, run after run; each run's programs are set against
# the bare loop just before it, and the medians close the report.
# QUORV_IDLE_GUARD_BEFORE=<an earlier quorv-guard.exe> measures that one too,
# after the guard in each run, so that a change is measured in one session.
# Run after a Windows build: bench/idle_under_wine.sh 40 5
set -euo pipefail
cd "$(dirname "$0")/.."
window=${1:-40}
runs=${2:-1}
build=build/windows
cmake --build --preset windows --target quorv-guard bare_loop census_loop >/dev/null
scripts/wine-session.sh start "$build"
programs=$(mktemp -d "$PWD/$build/guard-idle.XXXXXX")
trap 'scripts/wine-session.sh stop "$build"; rm -rf "$programs"' EXIT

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
# Every thread's sleeps that ended, the process's own and Wine's.
wakes() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}'; }
measure() {
  local name=$1 exe=$2 folder="$programs/$1"
  # Each program runs from a folder of its own under the same file name.
  mkdir -p "$folder"
  cp "$exe" "$folder/"
  exe="$folder/$(basename "$exe")"
  "$build/wine-run" "$exe" >/dev/null 2>&1 &
  local launcher=$!
  sleep 20
  local pid
  pid=$(linux_pid "$exe")
  local before after wakes_before wakes_after
  before=$(cpu_ticks "$pid")
  wakes_before=$(wakes "$pid")
  sleep "$window"
  after=$(cpu_ticks "$pid")
  wakes_after=$(wakes "$pid")
  local hz
  hz=$(getconf CLK_TCK)
  # Private: the process's own memory (anonymous, or pages it wrote). The
  # file pages only it maps (its image, mostly) are counted apart: they are
  # read from the file again when the system needs the memory.
  local cpu rate rss private file_only
  cpu=$(echo "100 * ($after - $before) / $hz / $window" | bc -l)
  rate=$(echo "($wakes_after - $wakes_before) / $window" | bc -l)
  rss=$(awk '/^Rss:/ {print $2}' "/proc/$pid/smaps_rollup")
  private=$(awk '/^Private_Dirty:/ {print $2}' "/proc/$pid/smaps_rollup")
  file_only=$(awk '/^Private_Clean:/ {print $2}' "/proc/$pid/smaps_rollup")
  printf '%-10s cpu %6.2f %% of a core   wake-ups %6.1f/s   resident %6.1f MB   private %6.1f MiB   file pages of its own %6.1f MiB   load %s\n' \
    "$name" "$cpu" "$rate" "$(echo "$rss * 1024 / 1000000" | bc -l)" \
    "$(echo "$private / 1024" | bc -l)" "$(echo "$file_only / 1024" | bc -l)" "$(cut -d' ' -f1 /proc/loadavg)"
  echo "$name $cpu $rate" >>"$programs/figures"
  kill "$pid" 2>/dev/null || true
  kill "$launcher" 2>/dev/null || true
  wait "$launcher" 2>/dev/null || true
  rm -rf "$folder"
}
last() { awk -v n="$1" '$1 == n {v = $2} END {print v}' "$programs/figures"; }
for _ in $(seq 1 "$runs"); do
  measure bare "$build/bench/bare_loop.exe"
  bare=$(last bare)
  measure census "$build/bench/census_loop.exe"
  echo "ratio census $(echo "$(last census) / $bare" | bc -l)" >>"$programs/figures"
  measure guard "$build/guard/quorv-guard.exe"
  echo "ratio guard $(echo "$(last guard) / $bare" | bc -l)" >>"$programs/figures"
  if [ -n "${QUORV_IDLE_GUARD_BEFORE:-}" ]; then
    measure before "$QUORV_IDLE_GUARD_BEFORE"
    echo "ratio before $(echo "$(last before) / $bare" | bc -l)" >>"$programs/figures"
  fi
done
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
spread() { sort -n | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.2f to %.2f", lo, hi}'; }
for name in bare census guard before; do
  grep -q "^$name " "$programs/figures" || continue
  printf '%-10s median cpu %5.2f %%   wake-ups %6.1f/s\n' "$name" \
    "$(awk -v n=$name '$1 == n {print $2}' "$programs/figures" | median)" \
    "$(awk -v n=$name '$1 == n {print $3}' "$programs/figures" | median)"
done
for name in census guard before; do
  grep -q "^ratio $name " "$programs/figures" || continue
  printf '%-10s median %.2f times the bare loop (%s)\n' "$name" \
    "$(awk -v n=$name '$1 == "ratio" && $2 == n {print $3}' "$programs/figures" | median)" \
    "$(awk -v n=$name '$1 == "ratio" && $2 == n {print $3}' "$programs/figures" | spread)"
done
