#!/usr/bin/env bash
# Runs every libFuzzer target (or the ones named) for a chosen time each, and
# says per target how many inputs it ran and whether it found anything.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]
#
#   SECONDS  time per target (default 60); CI uses 20, a thorough run 1800
#   TARGET   the name of a target: fuzz_catalog, fuzz_channel, fuzz_ctl_input, fuzz_medium_files,
#            fuzz_reply_rules, fuzz_rfc2217, fuzz_rx_queue, fuzz_settings_file,
#            fuzz_simulator
#
# The targets are built with clang into build/fuzz (K470_BUILD_ROOT overrides
# build/, K470_JOBS the parallel jobs). Each keeps its corpus in
# build/fuzz/corpus/<target> (it grows from run to run, starting from the
# seeds in fuzz/*/seeds/<target>) and its log in build/fuzz/<target>.log. A
# finding - a crash, a sanitizer report, a time-out, a leak - is written to
# build/fuzz/findings/<target>-<kind>-<hash>; replay it with
#   build/fuzz/fuzz/<area>/<target> build/fuzz/findings/<file>
# Exit status 0 only when no target found anything.
set -euo pipefail
cd "$(dirname "$0")/.."
root=${K470_BUILD_ROOT:-build}
jobs=${K470_JOBS:-$(nproc)}
seconds=${1:-60}
[ $# -gt 0 ] && shift
wanted=("$@")

case "$seconds" in
  '' | *[!0-9]*)
    echo "usage: scripts/fuzz.sh [SECONDS [TARGET...]]" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh
cmake -S . -B "$root/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DK470_BUILD_GUI=OFF -DK470_BUILD_TESTS=OFF -DK470_BUILD_BENCHMARKS=OFF -DK470_BUILD_FUZZERS=ON >/dev/null
cmake --build "$root/fuzz" -j "$jobs"

findings="$root/fuzz/findings"
mkdir -p "$findings"
shopt -s nullglob
status=0
ran=0
printf '%-20s %8s %14s  %s\n' target seconds executions result
for fuzzer in "$root"/fuzz/fuzz/*/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then
    continue
  fi
  ran=$((ran + 1))
  corpus="$root/fuzz/corpus/$name"
  log="$root/fuzz/$name.log"
  mkdir -p "$corpus"
  seeds=(fuzz/*/seeds/"$name")
  result=clean
  # ASan stores the call stack of every allocation and free, 30 frames deep
  # by default, and never lets one go: the simulator's target, whose stacks
  # differ with every path through its event queue, passes the 2 GB limit
  # within ten minutes that way, a finding about nothing. With five frames
  # it stays below 800 MB; replaying a finding shows the whole stacks.
  if ! ASAN_OPTIONS="malloc_context_size=5${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
      "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/$name-" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    result="FINDING (see $log and $findings)"
    status=1
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  printf '%-20s %8s %14s  %s\n' "$name" "$seconds" "${executions:-?}" "$result"
done
if [ "$ran" -eq 0 ]; then
  echo "no fuzz target matches: ${wanted[*]}" >&2
  exit 2
fi
exit "$status"
