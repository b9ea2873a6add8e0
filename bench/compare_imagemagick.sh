#!/usr/bin/env bash
# The whole-process comparison: kelp's reference host converting a writer-made
# 16Base picture, beside ImageMagick 6 doing the same, in alternating runs on
# one machine, each run timed from start to exit, for each output format.
#   bench/compare_imagemagick.sh BUILD_FOLDER [PATTERN] [ROUNDS] [FORMATS] [LEVEL] [ORIENTATION]
# PATTERN is a pcdwrite pattern (default texture), ROUNDS the number of runs
# of each program (default 15), FORMATS the formats to time (default
# "bmp png jpg tif"), LEVEL 5 (16Base, the default) or 6 (64Base, where
# ImageMagick 6 writes only 6144 x 2048 pixels), ORIENTATION the picture's
# orientation byte (default 0, upright; 1 lies on its side, and both programs
# turn it upright). Needs Debian's imagemagick (apt-get install
# imagemagick); CONVERT names its convert if it is not /usr/bin/convert.
# BASELINE=OTHER_BUILD_FOLDER times that build's kelp as well (an older kelp,
# to measure a change).
# The commands, at LEVEL 5:
#   bmp  kelp convert FILE --level 5 --format bmp -o /dev/null    convert 'FILE[5]' bmp:/dev/null
#   png  kelp convert FILE --level 5 -o out.png                   convert 'FILE[5]' out.png
#   jpg  kelp convert FILE --level 5 -o out.jpg (quality 92, 4:4:4)
#                                        convert 'FILE[5]' -quality 92 -sampling-factor 1x1 out.jpg
#   tif  kelp convert FILE --level 5 -o out.tif (Deflate)         convert 'FILE[5]' -compress zip out.tif
# Both decode the picture at 24 bits; BMP goes to /dev/null to
# keep the disk out of the figures, the other formats to files in a temporary
# folder, whose sizes are shown. ImageMagick 6 calls every writer-made 16Base
# file a "corrupt image" on its standard error and exits with status 1, yet
# still writes a 3072 x 2048 picture; the script says so once and then keeps
# the message out of its output.
set -euo pipefail
build=$(cd "${1:?usage: bench/compare_imagemagick.sh BUILD_FOLDER [PATTERN] [ROUNDS] [FORMATS] [LEVEL] [ORIENTATION]}" && pwd)
pattern=${2:-texture}
rounds=${3:-15}
formats=${4:-bmp png jpg tif}
level=${5:-5}
orientation=${6:-0}
case "$level" in
  5 | 6) ;;
  *) echo "compare: LEVEL must be 5 or 6" >&2; exit 2 ;;
esac
convert=${CONVERT:-/usr/bin/convert}
baseline=${BASELINE:+$(cd "$BASELINE" && pwd)}
for program in "$build/bin/kelp" "$build/bin/pcdwrite" "$convert" ${baseline:+"$baseline/bin/kelp"}; do
  if [ ! -x "$program" ]; then
    echo "compare: $program is missing" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
picture="$work/$pattern-16base.pcd"
"$build/bin/pcdwrite" "$picture" --levels 16base --pattern "$pattern" --orientation "$orientation" >/dev/null

target() {  # target PROGRAM FORMAT: where that program's picture goes
  if [ "$2" = bmp ]; then echo /dev/null; else echo "$work/$1.$2"; fi
}
kelp_with() {  # kelp_with BUILD NAME FORMAT
  rm -f "$work/$2.$3"
  "$1/bin/kelp" convert "$picture" --level "$level" --format "$3" -o "$(target "$2" "$3")" --quiet >/dev/null
}
kelp_run() { kelp_with "$build" kelp "$format"; }
baseline_run() { kelp_with "$baseline" baseline "$format"; }
magick_run() {
  local options=()
  case $format in
    jpg) options=(-quality 92 -sampling-factor 1x1) ;;
    tif) options=(-compress zip) ;;
  esac
  rm -f "$work/magick.$format"
  local coder=$format
  [ "$format" = tif ] && coder=tiff
  "$convert" "$picture[$level]" "${options[@]}" "$coder:$(target magick "$format")" 2>/dev/null || true
}
# Microseconds of one run of the function named by $1.
timed() {
  local start end
  start=$(date +%s%N)
  "$1"
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
# Median, fastest and slowest run, in milliseconds.
summary() {
  sort -n "$1" | awk '{ t[NR] = $1 } END {
    median = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "%.1f %.1f %.1f", median / 1000, t[1] / 1000, t[NR] / 1000 }'
}
size_of() {  # size_of NAME: the picture's size in bytes, or "-" for /dev/null
  if [ "$format" = bmp ]; then echo "-"; else stat -c %s "$work/$1.$format"; fi
}

if ! message=$("$convert" "$picture[$level]" "bmp:$work/magick.bmp" 2>&1); then
  echo "ImageMagick: $message" | head -n 1
fi
echo "ImageMagick wrote: $("${convert%convert}identify" "$work/magick.bmp" 2>/dev/null | cut -d' ' -f2-4)"
echo "16Base $pattern picture ($(stat -c %s "$picture") bytes, orientation $orientation) at level $level," \
  "$rounds alternating runs each:"
for format in $formats; do
  programs=(kelp magick)
  # An older kelp may not know the format.
  if [ -n "$baseline" ] && baseline_run 2>/dev/null; then programs+=(baseline); fi
  for name in "${programs[@]}"; do : >"$work/$name.times"; done
  kelp_run
  for ((i = 0; i < rounds; i++)); do
    for name in "${programs[@]}"; do timed "${name}_run" >>"$work/$name.times"; done
  done
  echo "  to $format:"
  for name in "${programs[@]}"; do
    read -r median fastest slowest <<<"$(summary "$work/$name.times")"
    eval "${name}_median=$median"
    label=$name
    [ "$name" = kelp ] && label="kelp convert"
    [ "$name" = magick ] && label="ImageMagick convert"
    [ "$name" = baseline ] && label="kelp (BASELINE)"
    printf "    %-20s median %7.1f ms, fastest %7.1f ms, slowest %7.1f ms, file %s bytes\n" "$label" "$median" "$fastest" \
      "$slowest" "$(size_of "$name")"
  done
  awk -v k="$kelp_median" -v m="$magick_median" 'BEGIN { printf "    kelp is %.1f times faster than ImageMagick (medians)\n", m / k }'
  if [[ " ${programs[*]} " == *" baseline "* ]]; then
    awk -v k="$kelp_median" -v b="$baseline_median" 'BEGIN { printf "    kelp is %.1f times faster than BASELINE (medians)\n", b / k }'
  fi
done
