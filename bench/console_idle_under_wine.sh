#!/usr/bin/env bash
# console_idle_under_wine.sh [seconds] [runs]: the idle console's cost under
# Wine beside its floor, a client that does only the link's exchanges at the
# link's rate (bench/link_floor_win.cpp): "floor" reads the desktop's facts for
# its Presence as the console does, "bare" sends the exchanges alone. Each is
# installed as Quorvane.exe
# beside a guard running in console mode, started in the tray (no page open),
# left to settle for 20 s; then its processor time is counted over the window
# and its memory read at the end. The two alternate, run after run, and the
# medians close the report.
# Run after a Windows build: bench/console_idle_under_wine.sh 40 3
set -euo pipefail
cd "$(dirname "$0")/.."
window=${1:-40}
runs=${2:-3}
# The console's tray needs a display: a virtual one when there is none.
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a "$0" "$@"; fi
build=build/windows
cmake --build --preset windows --target quorv-guard quorv-app link_floor >/dev/null
scripts/wine-session.sh start "$build"
export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all
# The desktop process is held by a program of ours whose output goes nowhere.
(setsid wine explorer.exe </dev/null >/dev/null 2>&1 &)
pids=()
programs=$(mktemp -d "$PWD/$build/console-idle.XXXXXX")
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  scripts/wine-session.sh stop "$build"
  rm -rf "$programs"
}
trap stop_all EXIT

linux_pid() {
  local p
  for p in $(pgrep -f "$1"); do
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
      echo "$p"
      return
    fi
  done
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# One run: a fresh folder with the guard and the given program as the console.
measure() {
  local name=$1 exe=$2 option=$3 folder="$programs/$1"
  mkdir -p "$folder"
  cp "$build/guard/quorv-guard.exe" "$folder/"
  cp "$exe" "$folder/Quorvane.exe"
  cp app/legal/*.txt "$folder/"
  local log="$folder/guard.log"
  "$build/wine-run" "$folder/quorv-guard.exe" >"$log" 2>&1 &
  local guard_launcher=$!
  pids+=("$guard_launcher")
  for _ in $(seq 1 120); do
    grep -q "le substrat veille" "$log" && break
    sleep 0.5
  done
  QUORV_WINE_GUARD_ANY_ACCOUNT=1 "$build/wine-run" "$folder/Quorvane.exe" ${option:+"$option"} >/dev/null 2>&1 &
  local console_launcher=$!
  pids+=("$console_launcher")
  sleep 20
  local pid
  pid=$(linux_pid "$folder/Quorvane.exe")
  local before after hz
  before=$(cpu_ticks "$pid")
  sleep "$window"
  after=$(cpu_ticks "$pid")
  hz=$(getconf CLK_TCK)
  local cpu rss anon
  cpu=$(echo "100 * ($after - $before) / $hz / $window" | bc -l)
  rss=$(awk '/^Rss:/ {print $2 / 1024}' "/proc/$pid/smaps_rollup")
  anon=$(awk '/^Anonymous:/ {print $2 / 1024}' "/proc/$pid/smaps_rollup")
  printf '%-8s cpu %5.2f %% of a core   resident %5.1f MiB   anonymous %5.1f MiB\n' "$name" "$cpu" "$rss" "$anon"
  echo "$name $cpu $rss $anon" >>"$programs/figures"
  kill "$pid" 2>/dev/null || true
  kill "$(linux_pid "$folder/quorv-guard.exe")" 2>/dev/null || true
  wait "$console_launcher" "$guard_launcher" 2>/dev/null || true
  rm -rf "$folder"
}

for _ in $(seq 1 "$runs"); do
  measure bare "$build/bench/link_floor.exe" --sans-bureau
  measure floor "$build/bench/link_floor.exe" ""
  measure console "$build/app/quorv-app/shell/Quorvane.exe" --en-icone
done
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
for name in bare floor console; do
  printf '%-8s median cpu %5.2f %%   resident %5.1f MiB   anonymous %5.1f MiB\n' "$name" \
    "$(awk -v n=$name '$1 == n {print $2}' "$programs/figures" | median)" \
    "$(awk -v n=$name '$1 == n {print $3}' "$programs/figures" | median)" \
    "$(awk -v n=$name '$1 == n {print $4}' "$programs/figures" | median)"
done
