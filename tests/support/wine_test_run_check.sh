#!/usr/bin/env bash
# A program a test leaves running does not hold the test's end: the test
# runner ends with the program it started and gives its output and exit code.
#   wine_test_run_check.sh <wine-test-run> <wine-run> <rule tool probe>
set -uo pipefail
runner=$1 wine_run=$2 probe=$3
output=$(mktemp)
trap 'rm -f "$output"' EXIT
# The probe starts a copy of itself that hangs for an hour with the probe's
# outputs, prints the copy's process id and exits with 7. Read through a pipe,
# as CTest reads: a runner that handed the copy this pipe never ends here, and
# CTest's time-out fails the test.
"$runner" "$probe" 7 linger 2>&1 | cat >"$output"
status=${PIPESTATUS[0]}
copy=$(tr -d '\r\n' <"$output")
[ "$status" -eq 7 ] || { echo "the runner gave $status, not the program's 7"; exit 1; }
[[ "$copy" =~ ^[0-9]+$ ]] || { echo "the program's output did not come through: '$copy'"; exit 1; }
# The copy still runs: ending it succeeds.
"$wine_run" taskkill /F /PID "$copy" >/dev/null 2>&1 || { echo "the copy $copy was no longer running"; exit 1; }
echo "the runner ended with the program; its copy $copy was still running"
