#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, -m32, ASan + UBSan) in build/fuzz and
# runs all of them at once for SECONDS seconds, each from its seed corpus in
# fuzz/corpus/TARGET, the real-size seeds that make_fuzz_corpus (and, for the
# disc reader, make_disc_corpus --large: 20,000 names for one extent, a BIN
# with megabytes of zero tail) write to build/fuzz/seeds/TARGET before every
# run, and the regression inputs in
# fuzz/crashers/TARGET. New inputs go to build/fuzz/corpus/TARGET, crashes and
# slow inputs to build/fuzz/artifacts/TARGET.
#
# The host's information reader (one 2048-byte sector) and its escaping of
# text for the terminal and JSON run fast: each is run for SECONDS and then
# on until it has had 10^7 inputs, each at most a sector and a little more,
# or a name's length.
#
# Inputs may be as large as a real 16Base picture file (4 MB and the records
# of its file image), and an input that runs longer than the timeout counts
# as a finding. The slowest good input, two 64Base loads turned upright under
# the sanitizers, takes about 3 seconds. Afterwards every input of the
# plug-in target's corpus is run once more and the slowest is reported beside
# a good 16Base picture.
#   tools/fuzz.sh [SECONDS]         (./run fuzz [SECONDS])
# KELP_FUZZ_BUILD overrides the build folder.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELP_FUZZ_BUILD:-$root/build/fuzz}
targets=(plugin_exports residual_decoder stream_probe disc_image picture_information text_escaping)
max_len=$((4 * 1024 * 1024 + 4096))
sector_len=4096
text_len=256
least_runs=10000000
least_runs_targets=" picture_information text_escaping "
timeout=8

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root/fuzz" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

for target in "${targets[@]}"; do
  rm -rf "$build/seeds/$target"
  mkdir -p "$build/seeds/$target"
done
"$build/bin/make_fuzz_corpus" --real-size "$build/seeds" >/dev/null
"$build/bin/make_disc_corpus" --large "$build/seeds" >/dev/null

# allocator_may_return_null: a host list that cannot grow asks realloc for
# 4 GB, which must come back null, as it does from any heap.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

seed_folders() {  # seed_folders TARGET
  local target=$1
  echo "$root/fuzz/corpus/$target"
  [ -n "$(ls -A "$build/seeds/$target")" ] && echo "$build/seeds/$target"
  [ -d "$root/fuzz/crashers/$target" ] && echo "$root/fuzz/crashers/$target"
  return 0
}

executions() {  # executions LOG: the executions libFuzzer counted in it
  grep -o 'stat::number_of_executed_units: [0-9]*' "$1" | awk '{n += $2} END {print n + 0}'
}

run_target() {  # run_target TARGET DICT LENGTH SEEDS...
  local target=$1 dict=$2 length=$3
  shift 3
  local log="$build/$target.log" options=(-dict="$dict" -max_len="$length" -timeout="$timeout" -rss_limit_mb=3072
                                          -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/")
  "$build/bin/${target}_fuzzer" "$build/corpus/$target" "$@" "${options[@]}" -max_total_time="$seconds" >"$log" 2>&1 ||
    return 1
  case "$least_runs_targets" in *" $target "*) ;; *) return 0 ;; esac
  local done_runs
  done_runs=$(executions "$log")
  if [ "$done_runs" -lt "$least_runs" ]; then
    "$build/bin/${target}_fuzzer" "$build/corpus/$target" "$@" "${options[@]}" -runs=$((least_runs - done_runs)) \
      >>"$log" 2>&1 || return 1
  fi
}

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  mapfile -t seeds < <(seed_folders "$target")
  dict="$root/fuzz/pcd.dict"
  [ "$target" = disc_image ] && dict="$root/fuzz/disc.dict"
  length=$max_len
  [ "$target" = picture_information ] && length=$sector_len
  [ "$target" = text_escaping ] && length=$text_len
  run_target "$target" "$dict" "$length" "${seeds[@]}" &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then status=ok; else status=FAILED; failed=1; fi
  runs=$(executions "$build/$target.log")
  findings=$(find "$build/artifacts/$target" -type f | wc -l)
  echo "fuzz $target: $status, $runs executions, $findings findings in" \
    "$build/artifacts/$target (log: $build/$target.log)"
done

# The slow-input check: each input of the plug-in target once, its time as
# libFuzzer measures it ("Executed FILE in N ms").
slow_log="$build/plugin_exports-times.log"
mapfile -t folders < <(seed_folders plugin_exports)
find "$build/corpus/plugin_exports" "${folders[@]}" -type f -print0 |
  xargs -0 -n 200 "$build/bin/plugin_exports_fuzzer" -timeout="$timeout" -rss_limit_mb=3072 >"$slow_log" 2>&1 ||
  failed=1
awk '/^Executed .* in [0-9]+ ms$/ { n++; t = $(NF - 1) + 0; if (t > max) { max = t; name = $2 }
       if ($2 ~ /real-16base-edges-level5$/) good = t }
     END { printf "fuzz plugin_exports: slowest of %d inputs %d ms (%s); a good 16Base picture %d ms\n",
                  n, max, name, good }' "$slow_log"

if [ "$failed" -ne 0 ]; then
  echo "fuzz: a target failed; its input is in $build/artifacts/ (slow-input check: $slow_log)" >&2
  exit 1
fi
