#!/usr/bin/env bash
# Builds the three targets and runs every test: the host build natively, the
# host build again under AddressSanitizer and UndefinedBehaviorSanitizer (its
# own folder, build/host-asan), and the Windows build under Wine. The host
# builds go beside the Windows build, and the three test runs go in parallel.
# The host build also builds the fuzz targets, and its tests fuzz each for a
# few seconds from its seeds (label fuzz), so that none stops building or
# fails on what it finds unnoticed.
set -euo pipefail
cd "$(dirname "$0")/.."
# As many tests run at once as the machine has cores, or as CTEST_PARALLEL_LEVEL
# says. The three suites run side by side and share them: a third to each host
# build, the rest to the Windows tests, the longest; each at least one.
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "CTEST_PARALLEL_LEVEL must be a whole number of tests, at least 1 (it is '$jobs')" >&2
  exit 2
fi
host_jobs=$((jobs / 3 > 0 ? jobs / 3 : 1))
windows_jobs=$((jobs - 2 * host_jobs > 0 ? jobs - 2 * host_jobs : 1))
scripts/setup.sh
# Includes between the substrate's folders run one way only.
python3 scripts/check-includes.py
# The console's tests need a display for its tray: a virtual one when there is none.
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a "$0" "$@"; fi

cmake --preset host -DQUORV_FUZZ=ON >/dev/null
cmake --preset host-asan >/dev/null
cmake --preset windows >/dev/null

# The host builds write to a log, shown when they fail; the Windows build,
# the longest, shows its progress.
(cmake --build --preset host && cmake --build --preset host-asan) >build/host-builds.log 2>&1 &
host_builds=$!
set +e
cmake --build --preset windows
windows_build_rc=$?
wait $host_builds
host_builds_rc=$?
set -e
if [ "$host_builds_rc" -ne 0 ]; then cat build/host-builds.log; fi
[ "$host_builds_rc" -eq 0 ] && [ "$windows_build_rc" -eq 0 ]

scripts/wine-session.sh start build/windows
trap 'scripts/wine-session.sh stop build/windows' EXIT

ctest --preset host --parallel "$host_jobs" >build/host-tests.log 2>&1 &
host_pid=$!
ctest --preset host-asan --parallel "$host_jobs" >build/host-asan-tests.log 2>&1 &
asan_pid=$!
set +e
ctest --preset windows --parallel "$windows_jobs" >build/windows-tests.log 2>&1
windows_rc=$?
# What still runs in the prefix, before the session stops and ends it.
if [ "$windows_rc" -ne 0 ]; then scripts/wine-leftovers.sh build/windows >>build/windows-tests.log 2>&1; fi
# The Wine here (8.0) now and then never returns from creating a thread: a
# plain program that starts and joins threads one after another hung after
# 1,000 to 33,000 of them. When every failure is a time-out, the programs that
# hung run once more; the first run's log is kept and its failures shown.
rm -f build/windows-tests-hung.log
failures=$(sed -n '/The following tests FAILED:/,$p' build/windows-tests.log | grep -E '^[[:space:]]+[0-9]+ - ' || true)
if [ "$windows_rc" -ne 0 ] && [ -n "$failures" ] && ! grep -qv '(Timeout)' <<<"$failures"; then
  mv build/windows-tests.log build/windows-tests-hung.log
  ctest --preset windows --parallel "$windows_jobs" --rerun-failed >build/windows-tests.log 2>&1
  windows_rc=$?
  if [ "$windows_rc" -ne 0 ]; then scripts/wine-leftovers.sh build/windows >>build/windows-tests.log 2>&1; fi
fi
wait $host_pid
host_rc=$?
wait $asan_pid
asan_rc=$?
set -e

declare -A rcs=([host]=$host_rc [host-asan]=$asan_rc [windows]=$windows_rc)
if [ -f build/windows-tests-hung.log ]; then
  echo "== windows tests that hung and ran again (first run: build/windows-tests-hung.log)"
  echo "$failures"
fi
for build in host host-asan windows; do
  echo "== $build tests"
  # A passing run shows only its summary; a failing run shows everything.
  if [ "${rcs[$build]}" -eq 0 ]; then
    grep -E 'tests passed|tests failed|Total Test time' "build/$build-tests.log"
  else
    cat "build/$build-tests.log"
  fi
done
[ "$host_rc" -eq 0 ] && [ "$asan_rc" -eq 0 ] && [ "$windows_rc" -eq 0 ]
