#!/usr/bin/env bash
# Builds both targets and runs every test: the host build natively, the Windows
# build under Wine. The two test runs go in parallel.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Includes between the substrate's folders run one way only.
python3 scripts/check-includes.py
# The console's tests need a display for its tray: a virtual one when there is none.
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a "$0" "$@"; fi

cmake --preset host >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset host
cmake --build --preset windows

scripts/wine-session.sh start build/windows
trap 'scripts/wine-session.sh stop build/windows' EXIT

ctest --preset host >build/host-tests.log 2>&1 &
host_pid=$!
set +e
ctest --preset windows >build/windows-tests.log 2>&1
windows_rc=$?
wait $host_pid
host_rc=$?
set -e

for build in host windows; do
  echo "== $build tests"
  if [ "$build" = host ]; then rc=$host_rc; else rc=$windows_rc; fi
  # A passing run shows only its summary; a failing run shows everything.
  if [ "$rc" -eq 0 ]; then
    grep -E 'tests passed|tests failed|Total Test time' "build/$build-tests.log"
  else
    cat "build/$build-tests.log"
  fi
done
[ "$host_rc" -eq 0 ] && [ "$windows_rc" -eq 0 ]
