#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (default 45 s; give another number of seconds to fuzz longer, e.g. 3600).
# A crash, a leak or a broken invariant fails the run; the input that caused
# it is left in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
# --build-only builds the targets and runs none (the test command builds them
# beside other work, and runs them later).
if [ "${1:-}" = --build-only ]; then BUILD_ONLY=1; shift; else BUILD_ONLY=0; fi
SECONDS_EACH=${1:-45}
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/sanitizers/ubsan.supp"
export ASAN_OPTIONS="detect_leaks=1"

targets=(token_open meta document bridge changes)
cmake --preset fuzz > /dev/null
cmake --build --preset fuzz --target "${targets[@]/%/_fuzz}"
[ "$BUILD_ONLY" = 0 ] || exit 0
mkdir -p build/fuzz/findings
# The targets run side by side, as many at a time as there are cores.
fuzz_one() {
  local target=$1 work="build/fuzz/corpus/$1"
  mkdir -p "$work"
  cp -n fuzz/corpus/$target/* "$work/" 2>/dev/null || true
  build/fuzz/fuzz/${target}_fuzz "$work" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="build/fuzz/findings/$target-" -print_final_stats=1 > "build/fuzz/$target.log" 2>&1 || true
}
running=0
for target in "${targets[@]}"; do
  fuzz_one "$target" &
  if (( ++running >= $(nproc) )); then wait -n; running=$((running - 1)); fi
done
wait
for target in "${targets[@]}"; do
  echo "== $target: ${SECONDS_EACH}s"
  grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==|SUMMARY|Done)" "build/fuzz/$target.log" || true
  if ls build/fuzz/findings/"$target"-* > /dev/null 2>&1; then
    echo "$target found a failing input:"; ls build/fuzz/findings/"$target"-*
    exit 1
  fi
done
echo "fuzz: no findings"
