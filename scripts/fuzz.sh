#!/usr/bin/env bash
# Builds the libFuzzer targets and runs every one of them for SECONDS (default 30) with its
# kept corpus (out/fuzz/corpus/<name>, where the inputs it finds are kept) and its seed corpus
# (tests/fuzz/corpus/<name>). A long search is one command: scripts/fuzz.sh 3600.
#
# Usage: fuzz.sh [SECONDS] [libFuzzer options for every target...]
#   FUZZ_FORK=N     N fuzzing processes per target (libFuzzer's -fork): N x SECONDS of CPU each
#   FUZZ_TARGETS    only these targets, by name without fuzz_ ("xml editor_walk")
#   NIMBEL_OUT, NIMBEL_JOBS as for run-tests.sh
#
# A crash, a sanitizer report (undefined behaviour included), a timeout or running out of
# memory ends that target's run; the others still run, and the script fails at the end,
# naming every target that found something. Each run's whole output is kept in
# out/fuzz/logs/<target>.log, the input that failed in out/fuzz/artifacts/.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${NIMBEL_OUT:-$root/out}
jobs=${NIMBEL_JOBS:-$(nproc)}
seconds=${1:-30}
[ $# -gt 0 ] && shift
fork=${FUZZ_FORK:-0}
build="$out/fuzz"

mkdir -p "$build/logs" "$build/artifacts"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBEL_FUZZ=ON \
  -DNIMBEL_BUILD_TESTS=OFF -DNIMBEL_BUILD_BENCH=OFF -DNIMBEL_BUILD_TOOLS=OFF > "$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target nimbel_fuzz_all

# The build already stops on every undefined behaviour; these keep it so for anything the
# options reach, and give each report its stack.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# The lines of a run worth showing: what was found (with its report when the run failed),
# the input that shows it, and the run's figures (executions and coverage at the end, and
# the steps a walk target took).
summarize() {  # summarize <log> <failed: 0 or 1>
  awk -v failed="$2" '
    /^#[0-9]+: cov:/ { forkStats = $0; next }
    /runtime error:|==ERROR: |ERROR: libFuzzer|^SUMMARY: / { inReport = 1 }
    inReport && failed && shown < 40 { print; shown++; if (/Test unit written|^SUMMARY: libFuzzer/) inReport = 0; next }
    /runtime error:|==ERROR: |ERROR: libFuzzer|^SUMMARY: |Test unit written|DONE +cov:|^Done [0-9]+ runs|^INFO: exiting/ { print }
    / steps in [0-9]+ inputs$/ { print }  # what a walk target counts
    END { if (forkStats != "") print forkStats }
  ' "$1"
}

failed=()
TIMEFORMAT="%R %U %S"
# The targets of the sources (a program left in the build folder by a removed one is not run).
for source in "$root"/tests/fuzz/fuzz_*.cpp; do
  name=$(basename "$source" .cpp)
  target="$build/tests/fuzz/$name"
  short=${name#fuzz_}
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $short "* ]]; then continue; fi
  corpus="$build/corpus/$short"
  log="$build/logs/$name.log"
  mkdir -p "$corpus"
  # Each target sets its own -max_len, just above the largest input its reader accepts.
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0
           -artifact_prefix="$build/artifacts/$name-")
  [ "$fork" -gt 0 ] && options+=(-fork="$fork")
  found_before=$(find "$build/artifacts" -name "$name-*" | wc -l)
  status=0
  corpora=("$corpus")
  [ -d "$root/tests/fuzz/corpus/$short" ] && corpora+=("$root/tests/fuzz/corpus/$short")
  { time "$target" "${options[@]}" "$@" "${corpora[@]}" > "$log" 2>&1 || status=$?; } 2> "$log.time"
  read -r wall user system < "$log.time"
  printf -- '--- %s: %.0f s, %.0f s of CPU\n' "$name" "$wall" "$(echo "$user $system" | awk '{ print $1 + $2 }')"
  # With -ignore_crashes a fork run goes on past what it finds: the inputs it kept still count.
  found=$(($(find "$build/artifacts" -name "$name-*" | wc -l) - found_before))
  if [ "$status" -eq 0 ] && [ "$found" -eq 0 ]; then
    summarize "$log" 0
  elif [ "$status" -eq 0 ]; then
    summarize "$log" 0
    echo "$name found $found failing input(s) in $build/artifacts/ (whole output in $log)"
    failed+=("$name")
  else
    summarize "$log" 1
    echo "$name found a failure (exit status $status; whole output in $log)"
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz targets that found a failure: ${failed[*]}"
  exit 1
fi
