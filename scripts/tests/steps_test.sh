#!/usr/bin/env bash
# scripts/lib/steps.sh's steps started in the background beside others (steps_start,
# steps_join), as scripts/test runs a suite beside the next build: each step's heading comes
# before the next step's, its result and log are its own, the summary keeps the order the steps
# started with the right counts, a failed step's status comes back from steps_join, a script of
# steps run so keeps its own steps in place, and an interrupt ends what runs in the background.
# Runs in a scratch folder of its own; exits 1 naming each expectation that failed.
set -uo pipefail
# Runs of their own, whatever runs this test (scripts/test's suites run it with their list of
# results in the environment).
unset QUARNEL_RESULTS QUARNEL_STEP_STARTED QUARNEL_PROGRESS_SECONDS
steps_lib="$(cd "$(dirname "$0")/../lib" && pwd)/steps.sh"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-steps-test-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The run: a slow step beside another, one of them failing, and a script of two steps (one
# failing) started in the background.
cat >"$scratch/run.sh" <<EOF
set -euo pipefail
cd "$scratch"
source "$steps_lib"
QUARNEL_PROGRESS_SECONDS=1
steps_init
slow() { for i in 1 2 3; do sleep 0.5; echo "line \$i"; done; return "\${1:-0}"; }
quick() { echo "line 1"; }
inner() {
  source "$steps_lib"
  steps_init
  step plain "inner a" build/logs/inner-a.log true
  step plain "inner b" build/logs/inner-b.log false
  steps_finish
}
step plain "first" build/logs/first.log quick
steps_start "beside one" step plain "second" build/logs/second.log slow 4
step plain "third" build/logs/third.log slow
status=0
steps_join "beside one" || status=\$?
echo "joined with \$status"
steps_start script steps_script "inner" inner
step plain "fourth" build/logs/fourth.log quick
steps_join script || true
steps_finish
EOF
out=$(bash "$scratch/run.sh" 2>&1)
status=$?

[ "$status" -eq 1 ] || fail "the run's exit status is $status, not 1"
grep -qx "joined with 4" <<<"$out" || fail "steps_join did not return the step's status 4"
# A background step's first heading comes before the next step's; what the background script
# does after that runs beside the next step, so its later headings may come before or after.
headings=$(grep '^=== ' <<<"$out" | tr '\n' '|')
[ "${headings//=== inner b|/}" = "=== first|=== second|=== third|=== inner a|=== fourth|=== summary (${headings##*=== summary (}" ] ||
  fail "headings out of order: $headings"
case $headings in
  *"=== inner a|"*"=== inner b|"*"=== summary"*) ;;
  *) fail "the background script's second heading is not between its first and the summary: $headings" ;;
esac
summary=$(sed -n '/^=== summary/,$p' <<<"$out" | tail -n +2)
# Without the steps' times, which depend on when the seconds tick.
expected='  first    passed
  second   FAILED (exit status 4)
  third    passed
  inner a  passed
  inner b  FAILED (exit status 1)
  fourth   passed
4 passed, 2 failed'
if [ "$(sed -E 's/ \([0-9]+ s\)$//' <<<"$summary")" != "$expected" ]; then
  fail "the summary is not as expected:"
  printf '%s\n' "$summary"
fi
grep -q '^second: FAILED (exit status 4) (.*; log: build/logs/second.log)$' <<<"$out" ||
  fail "no result line for the failed step beside another"
grep -q '^  second: line [0-9] ([0-9] s)$' <<<"$out" || fail "no progress line for the step beside"
[ "$(cat "$scratch/build/logs/second.log")" = $'line 1\nline 2\nline 3' ] ||
  fail "the background step's log is not its own output"
[ "$(ls "$scratch/build/logs")" = $'first.log\nfourth.log\ninner-a.log\ninner-b.log\nsecond.log\nthird.log' ] ||
  fail "files left in build/logs: $(ls "$scratch/build/logs" | tr '\n' ' ')"

# An interrupt while a step runs in the background ends it too.
cat >"$scratch/interrupted.sh" <<EOF
set -euo pipefail
cd "$scratch"
source "$steps_lib"
steps_init
steps_start beside step plain "beside" build/logs/beside.log sh -c 'echo \$\$ >"$scratch/beside.pid"; exec sleep 60'
step plain "front" build/logs/front.log sleep 60
steps_join beside
steps_finish
EOF
# The script in a process group of its own, as in a terminal: the interrupt reaches the group.
setsid bash "$scratch/interrupted.sh" >/dev/null 2>&1 &
runner=$!
for ((i = 0; i < 100; i++)); do
  [ -s "$scratch/beside.pid" ] && break
  sleep 0.1
done
beside=$(cat "$scratch/beside.pid" 2>/dev/null)
if [ -z "$beside" ]; then
  fail "the background step did not start"
else
  kill -TERM -- "-$runner"
  for ((i = 0; i < 50; i++)); do
    kill -0 "$beside" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$beside" 2>/dev/null; then
    fail "the background step still runs after the script was ended"
    kill "$beside"
  fi
fi
wait "$runner" 2>/dev/null

if [ "$failures" -gt 0 ]; then
  echo "$failures expectation(s) failed; the run's output:"
  printf '%s\n' "$out"
  exit 1
fi
echo "steps beside each other: headings, results, logs, summary, status and interrupt as expected"
