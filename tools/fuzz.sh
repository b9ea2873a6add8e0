#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, -m32, ASan + UBSan) in build/fuzz and
# runs all of them at once for SECONDS seconds, each from its seed corpus in
# fuzz/corpus/TARGET and the regression inputs in fuzz/crashers/TARGET.
# New inputs go to build/fuzz/corpus/TARGET, crashes to build/fuzz/artifacts/.
#   tools/fuzz.sh [SECONDS]         (./run fuzz [SECONDS])
# KELP_FUZZ_BUILD overrides the build folder.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELP_FUZZ_BUILD:-$root/build/fuzz}
targets=(plugin_exports residual_decoder stream_probe)

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root/fuzz" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

# allocator_may_return_null: a host list that cannot grow asks realloc for
# 4 GB, which must come back null, as it does from any heap.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

pids=()
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  seeds=("$root/fuzz/corpus/$target")
  [ -d "$root/fuzz/crashers/$target" ] && seeds+=("$root/fuzz/crashers/$target")
  "$build/bin/${target}_fuzzer" "$work" "${seeds[@]}" -dict="$root/fuzz/pcd.dict" \
    -max_total_time="$seconds" -timeout=60 -rss_limit_mb=3072 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" >"$build/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then status=ok; else status=FAILED; failed=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/$target.log" | awk '{print $2}')
  echo "fuzz $target: $status, ${runs:-?} executions in ${seconds}s (log: $build/$target.log)"
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: a target failed; its input is in $build/artifacts/" >&2
  exit 1
fi
