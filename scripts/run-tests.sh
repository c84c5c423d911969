#!/usr/bin/env bash
# The whole test suite: installs what is needed, then
#   1. Linux release build: unit, conformance and tool tests, and short runs of the benchmarks,
#      each goal of bench/goals.txt printed beside its figure;
#   2. Windows x86-64 cross build (mingw-w64): the bundle and the unit tests, run under wine
#      on a virtual X server (the editor's window and GDI+ pictures need one); the GDI+
#      pictures are compared with Cairo's by a program of the Linux build; a short run of the
#      Windows benchmarks, with their goals (Google Benchmark built from Debian's source package);
#   3. the release packages (scripts/package.sh) made from those two builds, then installed and
#      checked: the Debian package, the Linux archive's install.sh, the Windows installer under wine;
#   4. Linux debug build with AddressSanitizer and UndefinedBehaviorSanitizer: all tests again;
#   5. ThreadSanitizer build: the tests labelled tsan;
#   6. libFuzzer smoke runs of every fuzz target (scripts/fuzz.sh, FUZZ_SECONDS each, default 30).
# Each stage prints its time when it ends.
# Build folders live under out/ (override with NIMBEL_OUT).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${NIMBEL_OUT:-$root/out}
jobs=${NIMBEL_JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-30}
mkdir -p "$out"

"$root/scripts/bootstrap.sh"

# Each stage ends with its time (a failing one too): the next stage's header, the end of the
# suite or the exit closes it.
stage_start=
stage_name=
stage_done() {
  [ -n "$stage_start" ] || return 0
  printf '=== %s: %d s ===\n' "$stage_name" "$((SECONDS - stage_start))"
  stage_start=
}
trap stage_done EXIT
step() {
  stage_done
  stage_name=$*
  stage_start=$SECONDS
  printf '\n=== %s ===\n' "$*"
}
configure() {  # configure <build dir> <cmake args...>
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" > "$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
}

# Google Benchmark from Debian's source package, built optimised for both platforms' benchmarks.
"$root/scripts/fetch-benchmark-source.sh" "$out/deps/benchmark"

step "Linux release build and tests"
configure "$out/release" -DCMAKE_BUILD_TYPE=Release -DNIMBEL_BENCHMARK_SOURCE_DIR="$out/deps/benchmark"
cmake --build "$out/release" -j "$jobs"
ctest --test-dir "$out/release" --output-on-failure -j "$jobs"

step "Benchmarks (short runs, each goal beside its figure)"
# Each program's figures go to <program>.json as well, for the goals. No goal fails the suite:
# short runs on a shared machine are noisy.
bench_results="$out/bench-results"
rm -rf "$bench_results"
mkdir -p "$bench_results/linux" "$bench_results/windows"
run_bench() {  # run_bench <program> <arguments...>
  local program=$1
  shift
  [ -x "$out/release/bench/$program" ] || return 0
  "$out/release/bench/$program" --benchmark_out="$bench_results/linux/$program.json" "$@"
}
run_bench nimbel_bench --benchmark_min_time=0.05
run_bench nimbel_editor_bench
run_bench nimbel_editor_open_bench
"$root/scripts/bench-goals.sh" "$bench_results"/linux/*.json

step "Windows x86-64 cross build, tests under wine"
export WINEDEBUG=-all
export WINEPREFIX="$out/wineprefix"
configure "$out/windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DNIMBEL_HOST_BUILD_DIR="$out/release" -DNIMBEL_BENCHMARK_SOURCE_DIR="$out/deps/benchmark"
cmake --build "$out/windows" -j "$jobs"
# The factory preset files are the same on every platform: the Windows bundle ships the
# ones the Linux build made through its bundle.
rm -rf "$out/windows/presets"
if [ -d "$out/release/presets" ]; then cp -R "$out/release/presets" "$out/windows/presets"; fi
# One X server for the whole stage: wine's windows (and the editor's) live on it. Then a
# short run of the Windows benchmarks: the GDI+ paint, and an open editor's cost to its
# host's user-interface thread.
xvfb-run -a -s "-screen 0 1920x1080x24" sh -c \
  'wineboot --init > /dev/null 2>&1; ctest --test-dir "$1" --output-on-failure -j 1 &&
   wine "$1/bench/win32/nimbel_win32_bench.exe" --benchmark_min_time=0.05 \
     --benchmark_out="$(winepath -w "$2/nimbel_win32_bench.json")" &&
   wine "$1/bench/win32/nimbel_win32_editor_bench.exe" \
     --benchmark_out="$(winepath -w "$2/nimbel_win32_editor_bench.json")"' \
  sh "$out/windows" "$bench_results/windows"
"$root/scripts/bench-goals.sh" "$bench_results"/windows/*.json

# The release packages, made by scripts/package.sh from the two release builds above (only
# what changed is rebuilt), then each installed and checked: the Windows installer under wine.
step "Release packages: made from the release builds, installed and checked"
NIMBEL_RELEASE_BUILD_DIR="$out/release" NIMBEL_WINDOWS_BUILD_DIR="$out/windows" NIMBEL_DIST_DIR="$out/dist" \
  NIMBEL_JOBS="$jobs" "$root/scripts/package.sh"
"$root/tests/package/check-names.sh" "$out/dist" "$out/release" "$root"
"$root/tests/package/check-deb.sh" "$out/dist" "$out/release"
"$root/tests/package/check-tarball.sh" "$out/dist" "$out/release"
xvfb-run -a -s "-screen 0 1920x1080x24" "$root/tests/package/check-windows-installer.sh" "$out/dist" "$out/release" \
  "$out/windows/tests/package/nimbel_installed_plugin_check.exe"

step "Linux debug build with AddressSanitizer and UndefinedBehaviorSanitizer"
configure "$out/asan" -DCMAKE_BUILD_TYPE=Debug -DNIMBEL_SANITIZE=ON
cmake --build "$out/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$out/asan" --output-on-failure -j "$jobs"

step "ThreadSanitizer build: concurrency tests"
configure "$out/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBEL_TSAN=ON
mapfile -t tsan_tests < <(ctest --test-dir "$out/tsan" -N -L tsan | sed -n 's/^ *Test *#[0-9]*: //p')
if [ ${#tsan_tests[@]} -gt 0 ]; then
  cmake --build "$out/tsan" -j "$jobs" --target "${tsan_tests[@]}"
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$out/tsan" --output-on-failure -L tsan
fi

step "Fuzz smoke runs (${fuzz_seconds} s each)"
NIMBEL_OUT="$out" NIMBEL_JOBS="$jobs" "$root/scripts/fuzz.sh" "$fuzz_seconds"

stage_done
printf '\nAll test stages passed in %d s.\n' "$SECONDS"
