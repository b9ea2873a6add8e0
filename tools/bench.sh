#!/usr/bin/env bash
# Runs kelp's benchmarks from a built linux32 folder and prints the table.
set -euo pipefail
build=${1:?build folder}
bench="$build/bin/kelp_bench"
if [ ! -x "$bench" ]; then
  echo "bench: $bench was not built (Google Benchmark for i386 missing?)" >&2
  exit 1
fi
"$bench" --benchmark_counters_tabular=true "${@:2}"
