#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build-fuzz (or $FUZZ_BUILD_DIR) and runs
# each for a while on a copy of its corpus, at the lowest CPU priority.
#
#   scripts/fuzz.sh [--seconds N] [--runs R] [--no-build] [TARGET...]
#
# N is the time per target (default 60); with --runs a target also stops after R executions.
# Without TARGET every target runs, one after the other. --no-build runs what build-fuzz holds.
# For each target it prints the executions, the coverage (cov/ft) and any crash, hang or leak
# with the path of its reproducer; the exit status is 1 when any target found one.
# Environment: FUZZ_BUILD_DIR, FUZZ_OUT (where new inputs and reproducers go, default
# build-fuzz/out), FUZZ_ARGS (more libFuzzer options), CLANG_VERSION (default 14).
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE_DIR=$(pwd)

SECONDS_PER_TARGET=60
RUNS=-1
BUILD=1
TARGETS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) SECONDS_PER_TARGET=$2; shift 2 ;;
    --seconds=*) SECONDS_PER_TARGET=${1#--seconds=}; shift ;;
    --runs) RUNS=$2; shift 2 ;;
    --no-build) BUILD=0; shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) TARGETS+=("$1"); shift ;;
  esac
done

V=${CLANG_VERSION:-14}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
OUT=${FUZZ_OUT:-$BUILD_DIR/out}
ALL_TARGETS=$(cd fuzz/corpus && ls -d */ | tr -d /)
if [ ${#TARGETS[@]} -eq 0 ]; then
  read -r -a TARGETS <<<"$(echo $ALL_TARGETS)"
fi
for t in "${TARGETS[@]}"; do
  if ! echo "$ALL_TARGETS" | grep -qx "$t"; then
    echo "fuzz: unknown target $t (targets: $(echo $ALL_TARGETS))" >&2
    exit 2
  fi
done

if [ $BUILD = 1 ]; then
  GENERATOR=()
  if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi
  if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-$V -DCMAKE_CXX_COMPILER=clang++-$V \
      -DMIRVALE_FUZZ=ON -DMIRVALE_SANITIZE=ON -DMIRVALE_BUILD_TESTS=OFF -DMIRVALE_BUILD_BENCH=OFF >/dev/null
  fi
  BUILD_TARGETS=()
  for t in "${TARGETS[@]}"; do BUILD_TARGETS+=("fuzz_$t"); done
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target "${BUILD_TARGETS[@]}"
fi

# Freed memory is not handed back to the system: on a loaded machine that madvise call alone
# can stall a run past the time-out.
# The idle scheduling class where there is one: with session groups (autogroup) a nice value
# only ranks a program against its own session, so niced fuzzers would still take the cores from
# a build started elsewhere.
LOW_PRIORITY=(nice -n 19)
if command -v chrt >/dev/null 2>&1 && chrt --idle 0 true 2>/dev/null; then
  LOW_PRIORITY=(chrt --idle 0 nice -n 19)
fi
# The idle class only ranks the fuzzers within their own session group; the group itself still
# gets an equal share of the cores beside a build in another session unless it is lowered too.
if [ -w /proc/self/autogroup ]; then echo 19 >/proc/self/autogroup 2>/dev/null || true; fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0:allocator_release_to_os_interval_ms=-1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
# The targets about files work in a temporary directory; in memory their checked writes (which
# sync every file) cost nothing, so a target runs many more inputs.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
status=0
printf '%-18s %10s %6s %8s %8s  %s\n' target execs secs cov ft result
for t in "${TARGETS[@]}"; do
  work="$OUT/$t"
  mkdir -p "$work/corpus" "$work/artifacts"
  dict=()
  if [ -f "fuzz/dict/$t.dict" ]; then dict=(-dict="$SOURCE_DIR/fuzz/dict/$t.dict"); fi
  log="$work/fuzz.log"
  # New inputs go to the work corpus; the checked-in corpus is only read.
  set +e
  "${LOW_PRIORITY[@]}" "$BUILD_DIR/fuzz/fuzz_$t" "$work/corpus" "fuzz/corpus/$t" "${dict[@]}" \
    -max_total_time="$SECONDS_PER_TARGET" -runs="$RUNS" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" ${FUZZ_ARGS:-} >"$log" 2>&1
  rc=$?
  set -e
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  secs=$(( ${execs:-0} / (${rate:-0} > 0 ? ${rate:-1} : 1) ))
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(echo "$last" | grep -o 'cov: [0-9]*' | grep -o '[0-9]*' || true)
  ft=$(echo "$last" | grep -o 'ft: [0-9]*' | grep -o '[0-9]*' || true)
  # Inputs slower than libFuzzer's report threshold are written as slow-unit-* as well; they are
  # not faults (a hang is a timeout-* reproducer).
  repro=$(grep -o "Test unit written to .*" "$log" | sed 's/Test unit written to //' | grep -v '/slow-unit-' | tail -1 || true)
  if [ $rc -eq 0 ] && [ -z "$repro" ]; then
    result=ok
  else
    status=1
    kind=$(grep -m1 -oE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer): [a-z-]+|runtime error: .*|check failed: .*' "$log" || echo "exit $rc")
    result="FAULT ($kind) reproducer: ${repro:-none, see $log}"
  fi
  printf '%-18s %10s %6s %8s %8s  %s\n' "$t" "${execs:-0}" "$secs" "${cov:-?}" "${ft:-?}" "$result"
  if [ "$result" != ok ]; then
    grep -E -A25 'ERROR: |runtime error|check failed|deadly signal' "$log" | head -40 >&2 || true
  fi
done
exit $status
