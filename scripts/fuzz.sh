#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang, AddressSanitizer and UndefinedBehaviorSanitizer in a
# folder of their own, writes their seed corpus from the project's own fixtures, runs each harness
# for a bounded time and prints executions, crashes and leaks per harness.
#
#   scripts/fuzz.sh [SECONDS]    seconds per harness; default FUZZ_SECONDS or 60
#
# FUZZ_BUILD_DIR (default build-fuzz), JOBS (build jobs, default 3). Findings are kept under
# FUZZ_BUILD_DIR/fuzz-data/findings/<harness>/; reproduce one with
# FUZZ_BUILD_DIR/tests/fuzz/fuzz_<harness> FILE. Exits non-zero on any crash, hang, leak or failure.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-${FUZZ_SECONDS:-60}}"
jobs="${JOBS:-3}"
data="$build/fuzz-data"

if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: seconds per harness must be a positive whole number, not \"$seconds\"" >&2
  exit 1
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DKDM_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi
cmake --build "$build" -j "$jobs" >"$build/fuzz-build.log" 2>&1 || {
  tail -n 40 "$build/fuzz-build.log"
  exit 1
}

# The seeds hold KDMs for the fixed recipient made with them, so both are made together.
if [ ! -f "$data/fixtures/recipient/leaf.key.pem" ]; then
  rm -rf "$data/seeds" "$data/fixtures"
  timeout -k 10 600 "$build/tests/fuzz/make_fuzz_corpus" "$data" >"$build/fuzz-corpus.log" 2>&1 || {
    cat "$build/fuzz-corpus.log"
    exit 1
  }
fi

# Each input is at most this many bytes; well below the readers' own limits, so no run is slowed by
# inputs no mutation needs.
declare -A max_len=([digest]=16384 [kdm]=16384 [certificate]=8192 [chain]=16384)

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=0
printf '%-12s %12s %8s %6s\n' harness executions crashes leaks
for harness in digest kdm certificate chain; do
  corpus="$data/corpus/$harness"
  findings="$data/findings/$harness"
  log="$data/logs/$harness.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  touch "$scratch/start"
  # libFuzzer keeps its own limits; this one ends a harness that is stuck outside them.
  TMPDIR="$scratch" timeout -k 10 $((seconds + 120)) "$build/tests/fuzz/fuzz_$harness" \
    -max_total_time="$seconds" -max_len="${max_len[$harness]}" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "$data/seeds/$harness" >"$log" 2>&1
  status=$?
  executions="$(awk '/stat::number_of_executed_units/ {print $2}' "$log")"
  if [ -z "$executions" ]; then
    # Stopped by a finding: the last status line has the count.
    executions="$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')"
  fi
  leaks="$(find "$findings" -name 'leak-*' -newer "$scratch/start" | wc -l)"
  crashes="$(find "$findings" -type f ! -name 'leak-*' -newer "$scratch/start" | wc -l)"
  if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ] && [ "$leaks" -eq 0 ]; then
    crashes=1 # ended abnormally without leaving an input behind
  fi
  printf '%-12s %12s %8s %6s\n' "$harness" "${executions:-0}" "$crashes" "$leaks"
  if [ "$crashes" -ne 0 ] || [ "$leaks" -ne 0 ]; then
    failed=1
    echo "  see $log and $findings/" >&2
    grep -m 1 -E '^(==[0-9]+==ERROR|SUMMARY)' "$log" >&2
  fi
done
exit "$failed"
