#!/usr/bin/env bash
# The whole-process comparison: kelp's reference host converting a writer-made
# 16Base picture to BMP, beside ImageMagick 6 doing the same, in alternating
# runs on one machine, each run timed from start to exit.
#   bench/compare_imagemagick.sh BUILD_FOLDER [PATTERN] [ROUNDS]
# PATTERN is a pcdwrite pattern (default texture), ROUNDS the number of runs
# of each program (default 15). Needs Debian's imagemagick (apt-get install
# imagemagick); CONVERT names its convert if it is not /usr/bin/convert.
#   kelp:        kelp convert FILE --level 5 --format bmp -o /dev/null --quiet
#   ImageMagick: convert 'FILE[5]' bmp:/dev/null
# Both decode the 3072 x 2048 picture at 24 bits and write a BMP; /dev/null
# keeps the disk out of the figures. ImageMagick 6 calls every writer-made
# 16Base file a "corrupt image" on its standard error and exits with status 1,
# yet still writes a 3072 x 2048 picture; the script says so once and then
# keeps the message out of its output.
set -euo pipefail
build=$(cd "${1:?usage: bench/compare_imagemagick.sh BUILD_FOLDER [PATTERN] [ROUNDS]}" && pwd)
pattern=${2:-texture}
rounds=${3:-15}
convert=${CONVERT:-/usr/bin/convert}
for program in "$build/bin/kelp" "$build/bin/pcdwrite" "$convert"; do
  if [ ! -x "$program" ]; then
    echo "compare: $program is missing" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
picture="$work/$pattern-16base.pcd"
"$build/bin/pcdwrite" "$picture" --levels 16base --pattern "$pattern" >/dev/null

kelp_run() { "$build/bin/kelp" convert "$picture" --level 5 --format bmp -o /dev/null --quiet >/dev/null; }
magick_run() { "$convert" "$picture[5]" bmp:/dev/null 2>/dev/null || true; }
# Milliseconds of one run of the function named by $1.
timed() {
  local start end
  start=$(date +%s%N)
  "$1"
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

kelp_run
if ! message=$("$convert" "$picture[5]" "bmp:$work/magick.bmp" 2>&1); then
  echo "ImageMagick: $message" | head -n 1
fi
echo "ImageMagick wrote: $("${convert%convert}identify" "$work/magick.bmp" 2>/dev/null | cut -d' ' -f2-4)"
: >"$work/kelp.times"
: >"$work/magick.times"
for ((i = 0; i < rounds; i++)); do
  timed kelp_run >>"$work/kelp.times"
  timed magick_run >>"$work/magick.times"
done

# Median and fastest run, in milliseconds.
summary() {
  sort -n "$1" | awk '{ t[NR] = $1 } END {
    median = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "%.1f %.1f", median / 1000, t[1] / 1000 }'
}
read -r kelp_median kelp_fastest <<<"$(summary "$work/kelp.times")"
read -r magick_median magick_fastest <<<"$(summary "$work/magick.times")"
echo "16Base $pattern picture ($(stat -c %s "$picture") bytes), $rounds alternating runs each, to BMP in /dev/null:"
printf "  kelp convert          median %7.1f ms, fastest %7.1f ms\n" "$kelp_median" "$kelp_fastest"
printf "  ImageMagick convert   median %7.1f ms, fastest %7.1f ms\n" "$magick_median" "$magick_fastest"
awk -v k="$kelp_median" -v m="$magick_median" 'BEGIN { printf "  kelp is %.1f times faster (medians)\n", m / k }'
