#!/usr/bin/env bash
# Runs every libFuzzer target of a VEK_FUZZ build for FUZZ_SECONDS each, FUZZ_JOBS at a time,
# starting from the seeds in tests/fuzz/corpus/<target>/. New inputs go to <build>/fuzz-corpus/,
# findings to <build>/fuzz-findings/. Prints the executions of each target; fails when any target
# found something.
#   tests/fuzz/run_fuzz.sh <build folder> [target...]
set -uo pipefail
build=${1:?build folder}
shift
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}
source_dir=$(cd "$(dirname "$0")" && pwd)
bin="$build/tests/fuzz"
mkdir -p "$build/fuzz-corpus" "$build/fuzz-findings" "$build/fuzz-logs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$bin"/*_fuzz; do targets+=("$(basename "$exe" _fuzz)"); done
fi

run_one() {
  local name=$1
  local corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  # A stall counts as a finding: no input may take more than 10 s.
  "$bin/${name}_fuzz" "$corpus" "$source_dir/corpus/$name" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$name-" \
    >"$build/fuzz-logs/$name.log" 2>&1
  local rc=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz-logs/$name.log")
  printf '%-14s %10s executions  %s\n' "$name" "${runs:-?}" "$([ $rc -eq 0 ] && echo ok || echo "FOUND (see $build/fuzz-logs/$name.log)")"
  return $rc
}
export -f run_one
export build bin seconds source_dir

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
