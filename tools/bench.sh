#!/usr/bin/env bash
# Runs kelp's benchmarks from a built linux64 (or linux32) folder and prints the table:
# time per picture (or per pass) and nanoseconds per output pixel, one
# thread, pictures from the PCD writer held in memory.
#   tools/bench.sh BUILD_FOLDER [Google Benchmark options, e.g. --benchmark_filter=load]
# Rows: loadImageData/level/bpp/turned/reuse (reuse 1: the host hands out the
# same bitmap every time, so the first touch of fresh host memory is not
# counted), loadSixteenBase/pattern (texture, gradient, edges, patches, noise),
# and each stage alone. Debian's Google Benchmark library says it "was built
# as DEBUG"; that is the library's own build, the code measured is kelp's
# release build.
set -euo pipefail
build=${1:?build folder}
bench="$build/bin/kelp_bench"
if [ ! -x "$bench" ]; then
  echo "bench: $bench was not built (Google Benchmark missing?)" >&2
  exit 1
fi
# ns_per_pixel is an inverted rate, which the library prints with an "s".
"$bench" --benchmark_counters_tabular=true "${@:2}" | sed -E 's/([0-9])s( |$)/\1\2/g'
# The Qt image plugin against kelp convert (built in a 64-bit build with Qt).
for qt_bench in "$build/bin/kelp_qt5_bench" "$build/bin/kelp_qt6_bench"; do
  if [ -x "$qt_bench" ]; then "$qt_bench"; fi
done
# kelp album against kelp convert of a 100-picture disc.
"$(dirname "$0")/../bench/album_bench.sh" "$build" 4
# gdk-pixbuf opening 16Base and a 256-pixel thumbnail against kelp convert to BMP.
if [ -x "$build/bin/photo_cd_pixbuf_bench" ]; then "$build/bin/photo_cd_pixbuf_bench" "${@:2}"; fi
# Pillow through kelp_pillow against kelp convert (a 64-bit build's loaders).
if [ -d "$build/python/kelp_pillow" ]; then
  /usr/bin/python3 "$(dirname "$0")/../bench/pillow_bench.py" "$build"
fi
