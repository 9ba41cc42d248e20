#!/usr/bin/env bash
# Builds the Windows programs and runs them here under Wine: the guard in
# console mode and the console Quorvane.exe in the tray, then prints the
# address of the console's page (open it in a browser on this machine).
# Enter (or the end of standard input) stops both.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The console's tray needs a display: a virtual one when there is none.
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a "$0" "$@"; fi
cmake --preset windows >/dev/null
cmake --build --preset windows --target quorv-guard quorv-app

build=build/windows
# The session sandboxes the prefix's user folders (and fails when it cannot):
# the guard plants its canaries and decoys there, never in this machine's home.
scripts/wine-session.sh start "$build"
log=$(mktemp)
pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -f "$log"
  scripts/wine-session.sh stop "$build"
}
trap stop EXIT
# The console finds the guard's program in its own folder: both stand together,
# as they are installed.
programs=$build/run
mkdir -p "$programs"
cp "$build/guard/quorv-guard.exe" "$build/app/quorv-app/shell/Quorvane.exe" app/legal/*.txt "$programs/"
run() { "$build/wine-run" "$@"; }

run "$programs/quorv-guard.exe" --version
run "$programs/quorv-guard.exe" >"$log" 2>&1 &
pids+=($!)
echo "starting the guard in console mode (Wine needs about ten seconds to tell it is not a service) ..."
for _ in $(seq 1 60); do
  grep -q "le substrat veille" "$log" && break
  sleep 0.5
done
cat "$log"

address_file=$(echo "$build"/wineprefix/drive_c/users/*/AppData/Local)/com.quorvane.console/adresse
rm -f "$address_file"
# Under Wine the guard runs as the user, not as the system account: the
# console is told to accept that.
QUORV_WINE_GUARD_ANY_ACCOUNT=1 run "$programs/Quorvane.exe" --en-icone &
pids+=($!)
for _ in $(seq 1 60); do
  [ -s "$address_file" ] && break
  sleep 0.5
done
address=$(cat "$address_file")
origin=${address%%/#k=*}
echo "-- the console's page: $address"
sleep 2
echo "-- the guard's state as the page reads it (lire_etat), first 300 bytes:"
curl -s -X POST "$origin/invoke" -H "Origin: $origin" -H "Content-Type: application/json" \
  -H "X-Quorv-Key: ${address##*#k=}" -d '{"cmd":"lire_etat","args":{}}' | head -c 300
echo
if [ -t 0 ]; then
  read -r -p "-- press Enter to stop the console and the guard " _
fi
