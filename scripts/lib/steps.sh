# A run of checks in steps. Each step has a heading ("=== NAME"), keeps its whole output in a log
# under build/logs/, prints a progress line every QUARNEL_PROGRESS_SECONDS (10) seconds while it
# runs and ends with one line of result. The run ends with one summary: every step with its
# result and time, and the line "N passed, M failed", where a test suite counts its tests and
# every other step counts as one.
#
# Scripts that run each other (.ci/run runs scripts/test, scripts/lint and scripts/fuzz) share one
# list of results, the file QUARNEL_RESULTS: only the outermost prints the summary.

steps_init() {
  mkdir -p build/logs
  if [ -z "${QUARNEL_RESULTS:-}" ]; then
    QUARNEL_RESULTS="$PWD/build/logs/results-$$.tsv"
    : >"$QUARNEL_RESULTS"
    export QUARNEL_RESULTS
    _steps_outermost=1
    _steps_started=$SECONDS
  fi
  _steps_failed_before=$(steps_failures)
}

# steps_record NAME PASSED FAILED SECONDS TEXT: one line of the summary.
steps_record() {
  _steps_started
  printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" >>"$QUARNEL_RESULTS"
}

# The number of failures recorded so far.
steps_failures() {
  awk -F'\t' '{ n += $3 } END { print n + 0 }' "$QUARNEL_RESULTS"
}

_steps_time() {
  local s=$1
  if [ "$s" -ge 60 ]; then printf '%d min %02d s' $((s / 60)) $((s % 60)); else printf '%d s' "$s"; fi
}

# ---- What a log shows while its step runs, and what it comes to -------------------------------

# Ninja: how far the build is.
_steps_progress_build() {
  local last
  last=$(grep -aoE '^\[[0-9]+/[0-9]+\]' "$1" | tail -n 1 | tr -d '[]')
  if [ -n "$last" ]; then echo "${last%/*} of ${last#*/} build steps"; else echo "configuring"; fi
}

# ctest: tests done and failed so far.
_steps_progress_ctest() {
  awk '/^ *[0-9]+\/[0-9]+ Test +#/ { split($1, a, "/"); total = a[2]; done++;
         if ($0 !~ / Passed / && $0 !~ /Skipped/) failed++ }
       END { if (total) printf "%d of %d tests done, %d failed\n", done, total, failed;
             else print "starting" }' "$1"
}

# libFuzzer: runs, coverage and corpus from its last status line.
_steps_progress_fuzz() {
  awk '/^#[0-9]+/ { runs = substr($1, 2); cov = ""; corp = "";
         for (i = 2; i < NF; i++) { if ($i == "cov:") cov = $(i + 1); if ($i == "corp:") corp = $(i + 1) } }
       END { if (runs) printf "%s runs, coverage %s, corpus %s\n", runs, cov, corp; else print "starting" }' "$1"
}

# Anything else: its last line, cut short.
_steps_progress_plain() {
  local last
  last=$(tail -n 1 "$1" | tr -d '\r' | cut -c 1-100)
  echo "${last:-running}"
}

# ---- Running a step ---------------------------------------------------------------------------

# Copies standard input to LOG; every interval prints NAME's progress as PROGRESS reads the log.
_steps_follow() {
  local name=$1 kind=$2 log=$3 start=$4 line status fd
  local interval=${QUARNEL_PROGRESS_SECONDS:-10}
  local next=$((start + interval))
  exec {fd}>>"$log"
  while :; do
    line=
    if IFS= read -r -t 1 line; then
      printf '%s\n' "$line" >&"$fd"
    else
      status=$?
      [ -n "$line" ] && printf '%s' "$line" >&"$fd"
      [ "$status" -le 128 ] && break
    fi
    if [ "$SECONDS" -ge "$next" ]; then
      echo "  $name: $("_steps_progress_$kind" "$log") ($(_steps_time $((SECONDS - start))))"
      next=$((SECONDS + interval))
    fi
  done
  exec {fd}>&-
}

# step KIND NAME LOG COMMAND...: runs COMMAND as the step NAME, its output in LOG. KIND says how the
# log is read: build (ninja), ctest, fuzz, tidy (scripts/lib/tidy.py), validator or plain. Prints
# the result line, records it, shows what failed, and returns COMMAND's status. COMMAND runs where
# errexit does not reach: a function given as COMMAND chains its commands (&&, || return) so that
# its status is that of the first that failed.
step() {
  local kind=$1 name=$2 log=$3
  shift 3
  mkdir -p "$(dirname "$log")"
  : >"$log"
  echo "=== $name"
  _steps_started
  local start=$SECONDS status errexit=
  [[ $- == *e* ]] && errexit=1
  set +e
  "$@" 2>&1 </dev/null | _steps_follow "$name" "$kind" "$log" "$start"
  status=${PIPESTATUS[0]}
  [ -n "$errexit" ] && set -e
  local took=$((SECONDS - start))
  "_steps_result_$kind" "$name" "$log" "$status" "$took"
  return "$status"
}

_steps_line() {  # NAME TEXT SECONDS LOG STATUS
  if [ "$5" -eq 0 ]; then
    echo "$1: $2 ($(_steps_time "$3"))"
  else
    echo "$1: $2 ($(_steps_time "$3"); log: $4)"
  fi
}

_steps_result_plain() {
  local name=$1 log=$2 status=$3 took=$4
  if [ "$status" -eq 0 ]; then
    steps_record "$name" 1 0 "$took" passed
    _steps_line "$name" passed "$took" "$log" 0
  else
    tail -n 40 "$log" | sed 's/^/  | /'
    steps_record "$name" 0 1 "$took" "FAILED (exit status $status)"
    _steps_line "$name" "FAILED (exit status $status)" "$took" "$log" "$status"
  fi
}

_steps_result_build() {
  local name=$1 log=$2 status=$3 took=$4
  if [ "$status" -eq 0 ]; then
    steps_record "$name" 1 0 "$took" passed
    _steps_line "$name" passed "$took" "$log" 0
    return
  fi
  # What failed: each failed command with the compiler's messages, or the end of the log.
  if grep -q '^FAILED: ' "$log"; then
    awk '/^FAILED: / { show = 1 } /^\[[0-9]+\/[0-9]+\]/ { show = 0 } /^ninja: build stopped/ { show = 0 }
         show' "$log" | head -n 120 | sed 's/^/  | /'
  else
    tail -n 40 "$log" | sed 's/^/  | /'
  fi
  steps_record "$name" 0 1 "$took" FAILED
  _steps_line "$name" FAILED "$took" "$log" "$status"
}

_steps_result_ctest() {
  local name=$1 log=$2 status=$3 took=$4 summary total failed
  summary=$(grep -aE '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$summary" ]; then
    tail -n 40 "$log" | sed 's/^/  | /'
    steps_record "$name" 0 1 "$took" "FAILED (ctest exit status $status, no test summary)"
    _steps_line "$name" "FAILED (ctest exit status $status, no test summary)" "$took" "$log" 1
    return
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  failed=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  if [ "$failed" -gt 0 ]; then
    # Each failed test's output, as ctest shows it on failure, then the list.
    awk '/^ *[0-9]+\/[0-9]+ Test +#/ { show = ($0 !~ / Passed / && $0 !~ /Skipped/) }
         /^[0-9]+% tests passed/ { show = 0 } show' "$log" | head -n 300 | sed 's/^/  | /'
    sed -n '/^The following tests FAILED:/,$p' "$log" | sed 's/^/  | /'
  elif [ "$status" -ne 0 ]; then
    failed=1
  fi
  # Tests that skipped themselves (a tool missing) count as passed, and are said.
  local skipped text
  skipped=$(sed -n '/^The following tests did not run:/,/^$/p' "$log" | grep -c '(Skipped)$' || true)
  text="$((total - failed)) passed, $failed failed"
  [ "$skipped" -gt 0 ] && text="$((total - failed)) passed ($skipped of them skipped), $failed failed"
  steps_record "$name" $((total - failed)) "$failed" "$took" "$text"
  _steps_line "$name" "$text" "$took" "$log" "$failed"
}

_steps_result_fuzz() {
  local name=$1 log=$2 status=$3 took=$4 runs
  runs=$(grep -aoE '^Done [0-9]+ runs' "$log" | tail -n 1 | tr -dc 0-9)
  if [ "$status" -eq 0 ]; then
    steps_record "$name" 1 0 "$took" "passed, ${runs:-?} runs"
    _steps_line "$name" "passed, ${runs:-?} runs" "$took" "$log" 0
    return
  fi
  # The report of the finding and where its input was written.
  if grep -qaE '^==[0-9]+==|^quarnel-[a-z]+-fuzz: ' "$log"; then
    awk '/^==[0-9]+==|^quarnel-[a-z]+-fuzz: / { show = 1 } show' "$log" | head -n 80 | sed 's/^/  | /'
  else
    tail -n 40 "$log" | sed 's/^/  | /'
  fi
  grep -a 'Test unit written to' "$log" | sed 's/^/  | /'
  steps_record "$name" 0 1 "$took" "FAILED (exit status $status)"
  _steps_line "$name" "FAILED (exit status $status)" "$took" "$log" "$status"
}

# scripts/lib/tidy.py: the files checked, those from the cache, the findings.
_steps_progress_tidy() {
  _steps_progress_plain "$1"
}

_steps_result_tidy() {
  local name=$1 log=$2 status=$3 took=$4 totals
  totals=$(grep -aE '^clang-tidy: [0-9]+ files' "$log" | tail -n 1)
  totals=${totals#clang-tidy: }
  if [ "$status" -eq 0 ]; then
    steps_record "$name" 1 0 "$took" "passed, ${totals%%, 0 with findings}"
    _steps_line "$name" "passed, ${totals%%, 0 with findings}" "$took" "$log" 0
    return
  fi
  if [ -n "$totals" ]; then
    grep -aE 'warning:|error:' "$log" | sort -u | head -n 100 | sed 's/^/  | /'
  else
    tail -n 40 "$log" | sed 's/^/  | /'
  fi
  steps_record "$name" 0 1 "$took" "FAILED${totals:+, $totals}"
  _steps_line "$name" "FAILED${totals:+, $totals}" "$took" "$log" "$status"
}

# quarnel-validate: its count of sequences, and the verdict.
_steps_progress_validator() {
  local last
  last=$(grep -aoE '[0-9]+/[0-9]+ sequences[^,]*' "$1" | tail -n 1)
  echo "${last:-starting}"
}

_steps_result_validator() {
  local name=$1 log=$2 status=$3 took=$4 counts
  counts=$(grep -aE '^[0-9]+/[0-9]+ sequences' "$log" | tail -n 1)
  if [ "$status" -eq 0 ] && grep -aq '^verdict: PASS' "$log"; then
    steps_record "$name" 1 0 "$took" "passed, $counts"
    _steps_line "$name" "passed, $counts" "$took" "$log" 0
    return
  fi
  tail -n 60 "$log" | sed 's/^/  | /'
  steps_record "$name" 0 1 "$took" "FAILED (exit status $status)${counts:+, $counts}"
  _steps_line "$name" "FAILED (exit status $status)${counts:+, $counts}" "$took" "$log" 1
}

# quarnel-validate's contract level: each check a result (its PASS and FAIL lines, over every run
# of the step), and the last check reported while it runs.
_steps_progress_contract() {
  local last
  last=$(grep -aoE '^(PASS|FAIL) [a-z-]+' "$1" | tail -n 1)
  echo "${last:-starting}"
}

_steps_result_contract() {
  local name=$1 log=$2 status=$3 took=$4 passed failed
  passed=$(grep -acE '^PASS ' "$log" || true)
  failed=$(grep -acE '^FAIL ' "$log" || true)
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
  steps_record "$name" "$passed" "$failed" "$took" "$passed checks passed, $failed failed"
  if [ "$failed" -ne 0 ]; then
    grep -aE '^(FAIL|  )' "$log" | head -n 60 | sed 's/^/  | /'
    _steps_line "$name" "FAILED, $passed checks passed, $failed failed" "$took" "$log" 1
    return
  fi
  _steps_line "$name" "passed, $passed checks" "$took" "$log" 0
}

# steps_script NAME COMMAND...: runs a script that records its own steps; when it fails having
# recorded no failure (it stopped before its steps, say on a missing package), that is recorded.
steps_script() {
  local name=$1 before status=0 start=$SECONDS
  shift
  before=$(steps_failures)
  "$@" || status=$?
  if [ "$status" -ne 0 ] && [ "$(steps_failures)" -eq "$before" ]; then
    steps_record "$name" 0 1 $((SECONDS - start)) "FAILED (exit status $status)"
    echo "$name: FAILED (exit status $status)"
  fi
  return 0
}

# steps_start ID COMMAND...: runs COMMAND (a step, or a script of steps) in the background while
# the script goes on, for work that leaves the CPUs idle much of the time (a suite whose tests
# wait on windows and child processes) beside work that fills them (the next build). Its lines
# show as they come, each named by its step; its results keep the place in the summary where it
# was started. steps_join ID waits for it and returns its status.
steps_start() {
  local id=${1//[^A-Za-z0-9_]/_}
  shift
  local own="$QUARNEL_RESULTS.$id"
  : >"$own"
  printf '\x1fpending %s\n' "$id" >>"$QUARNEL_RESULTS"
  # A process group of its own, ended with the script (trap below) rather than left running.
  set -m
  (
    set +m
    unset _steps_outermost  # what it runs records into its own list, which this script reads
    QUARNEL_RESULTS=$own
    QUARNEL_STEP_STARTED=$own.started
    export QUARNEL_RESULTS QUARNEL_STEP_STARTED
    "$@"
  ) &
  printf -v "_steps_pid_$id" '%s' "$!"
  set +m
  # Its heading before whatever comes next (up to 10 s: a script may first check its tools).
  local waited
  for ((waited = 0; waited < 200; waited++)); do
    [ -e "$own.started" ] || ! kill -0 "$!" 2>/dev/null && break
    sleep 0.05
  done
  rm -f "$own.started"
  _steps_background+=" $!"
  trap _steps_end_background EXIT
  trap '_steps_end_background; exit 130' INT
  trap '_steps_end_background; exit 143' TERM
}

# In a step started by steps_start: says that its heading (or its first result) is out.
_steps_started() {
  if [ -n "${QUARNEL_STEP_STARTED:-}" ]; then
    : >"$QUARNEL_STEP_STARTED"
    unset QUARNEL_STEP_STARTED
  fi
}

_steps_background=
_steps_end_background() {
  local pid
  for pid in $_steps_background; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  _steps_background=
}

steps_join() {
  local id=${1//[^A-Za-z0-9_]/_} pid status=0
  local own="$QUARNEL_RESULTS.$id"
  pid="_steps_pid_$id"
  pid=${!pid}
  wait "$pid" || status=$?
  _steps_background=${_steps_background/ $pid/}
  # The step's lines in place of its mark.
  awk -v mark=$'\x1f'"pending $id" -v own="$own" '
    $0 == mark { while ((getline line < own) > 0) print line; next } { print }' \
    "$QUARNEL_RESULTS" >"$QUARNEL_RESULTS.joined"
  mv "$QUARNEL_RESULTS.joined" "$QUARNEL_RESULTS"
  rm -f "$own"
  return "$status"
}

# steps_skip NAME WHY: a step left out, shown in the summary and counted neither way.
steps_skip() {
  steps_record "$1" 0 0 0 "skipped: $2"
}

# steps_finish: in the outermost script, the summary and its last line "N passed, M failed".
# Returns 1 when any step of this script (and of those it ran) failed.
steps_finish() {
  local failed
  failed=$(($(steps_failures) - _steps_failed_before))
  if [ -n "${_steps_outermost:-}" ]; then
    echo "=== summary ($(_steps_time $((SECONDS - _steps_started))))"
    local name passed fails took text width
    width=$(awk -F'\t' '{ if (length($1) > w) w = length($1) } END { print w + 0 }' "$QUARNEL_RESULTS")
    while IFS=$'\t' read -r name passed fails took text; do
      printf '  %-*s  %s' "$width" "$name" "$text"
      [ "$took" -gt 0 ] && printf ' (%s)' "$(_steps_time "$took")"
      printf '\n'
    done <"$QUARNEL_RESULTS"
    awk -F'\t' '{ p += $2; f += $3 } END { printf "%d passed, %d failed\n", p, f }' "$QUARNEL_RESULTS"
    rm -f "$QUARNEL_RESULTS"
  fi
  [ "$failed" -eq 0 ]
}
