#!/usr/bin/env bash
# Builds the Windows programs and runs the guard here in console mode under
# Wine: starts it, shows that it watches, then stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target quorv-guard

build=build/windows
# The session sandboxes the prefix's user folders (and fails when it cannot):
# the guard plants its canaries and decoys there, never in this machine's home.
scripts/wine-session.sh start "$build"
trap 'scripts/wine-session.sh stop "$build"' EXIT
run() { "$build/wine-run" "$build/guard/quorv-guard.exe" "$@"; }

run --version
log=$(mktemp)
run >"$log" 2>&1 &
guard_pid=$!
echo "starting the guard in console mode (Wine needs about ten seconds to tell it is not a service) ..."
for _ in $(seq 1 60); do
  grep -q "le substrat veille" "$log" && break
  sleep 0.5
done
cat "$log"
sleep 2
echo "-- the guard's state, read through its pipe (--sonde):"
# The guard publishes its snapshot from the tick after someone connects.
run --sonde >/dev/null || true
sleep 1
run --sonde || true
echo "-- a second guard finds the first one:"
run </dev/null
echo "-- stopping the guard (--arrete ends its loop; console mode then waits to be closed)"
run --arrete
sleep 1
kill "$guard_pid" 2>/dev/null || true
wait "$guard_pid" 2>/dev/null || true
rm -f "$log"
