#!/usr/bin/env bash
# The whole test suite, as CI runs it: installs what is missing, then builds
# and tests
#   1. the release build (core, Qt programs, simulator) with every test,
#   2. the whole tree (core, Qt programs, simulator) under AddressSanitizer +
#      UndefinedBehaviorSanitizer, with leak detection, and every test there,
#   3. the core without Qt under ThreadSanitizer,
#   4. the libFuzzer targets (clang), each for a short run (scripts/fuzz.sh),
#   5. the benchmarks, once each in a short smoke run (figures: scripts/bench).
# Build trees go to build/ (K470_BUILD_ROOT overrides). Exit status 0 only
# when every step passed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=${K470_BUILD_ROOT:-build}
jobs=${K470_JOBS:-$(nproc)}
fuzz_seconds=${K470_FUZZ_SECONDS:-20}

scripts/install-deps.sh

# No test may open a real serial device: the candidate list is always given.
export K470_PORTS=""
export QT_QPA_PLATFORM=offscreen

step() { printf '\n==== %s ====\n' "$*"; }

# mold links the many test programs in a fraction of the default linker's
# time; the programs are the same.
linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=mold -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=mold)

configure_build_test() {
  local dir=$1; shift
  cmake -S . -B "$root/$dir" -G Ninja "${linker[@]}" "$@" >/dev/null
  cmake --build "$root/$dir" -j "$jobs"
  ctest --test-dir "$root/$dir" --output-on-failure -j "$jobs" --timeout 600
}

step "release build and tests"
# Line tables only (-g1): backtraces keep their files and lines, and the
# build takes a quarter less than with full debugging information.
configure_build_test release -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"

step "everything under ASan + UBSan (Qt programs included)"
# Leaks that system libraries keep are suppressed by name in the one file;
# nothing of ours is.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions="$PWD/scripts/lsan-system-libraries.supp":print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  configure_build_test asan -DCMAKE_BUILD_TYPE=Debug -DK470_BUILD_BENCHMARKS=OFF -DK470_SANITIZE=address

step "core under TSan (built without Qt)"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  configure_build_test tsan -DCMAKE_BUILD_TYPE=Debug -DK470_BUILD_GUI=OFF -DK470_BUILD_BENCHMARKS=OFF \
  -DK470_SANITIZE=thread

step "fuzz targets (${fuzz_seconds} s each)"
K470_BUILD_ROOT="$root" K470_JOBS="$jobs" scripts/fuzz.sh "$fuzz_seconds"

step "benchmarks (smoke run)"
shopt -s nullglob
for bench in "$root"/release/bench/*/bench_*; do
  [ -x "$bench" ] || continue
  echo "-- $(basename "$bench")"
  "$bench" --benchmark_min_time=0.01 >/dev/null
done
echo "-- line_timing (one detection and a second of polling, replayed to the responder)"
cadence=$(mktemp /tmp/k470-cadence-XXXXXX)
"$root"/release/bench/app/line_timing --seconds 1 --cadence-out "$cadence" --sim "$root"/release/simulator/k470sim -- \
  "$root"/release/configtool/app/K470prop >/dev/null
"$root"/release/bench/app/line_timing --replay "$cadence" -- "$root"/release/bench/app/echo_responder >/dev/null
rm -f "$cadence"

step "all tests passed"
