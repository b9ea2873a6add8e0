#!/usr/bin/env bash
# kelp album against kelp convert to JPEG of the same 100-picture disc at the
# same -j (the median of three runs each): the album's time, which the album
# keeps within 1.5 times convert's, and the size of its index page with the
# stylesheet and the script, which it keeps under 100 kB. The disc is a mounted disc's folder of 100 16Base
# pictures (hard links to one picture from the PCD writer).
#   bench/album_bench.sh BUILD_FOLDER [JOBS]
set -euo pipefail
bin=$(cd "${1:?build folder}/bin" && pwd)
jobs=${2:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
images="$work/disc/PHOTO_CD/IMAGES"
mkdir -p "$images"
"$bin/pcdwrite" "$work/picture.pcd" --pattern edges --levels 16base >/dev/null
for n in $(seq -w 1 100); do ln "$work/picture.pcd" "$images/IMG00$n.PCD"; done

seconds() {  # seconds OUTPUT COMMAND...: the median wall time of three runs into OUTPUT, made anew each time
  local output=$1 start end run times=()
  shift
  for run in 1 2 3; do
    rm -rf "$output"
    start=$(date +%s.%N)
    "$@" -o "$output" >/dev/null
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 2p
}

convert=$(seconds "$work/jpeg" "$bin/kelp" convert "$work/disc" --format jpg -j "$jobs" --quiet)
album=$(seconds "$work/album" "$bin/kelp" album "$work/disc" -j "$jobs" --quiet)
index=$(cat "$work/album/index.html" "$work/album/album.css" "$work/album/album.js" | wc -c)
printf 'album bench, 100 16Base pictures, -j %s\n' "$jobs"
printf '  kelp convert --format jpg  %8.2f s\n' "$convert"
printf '  kelp album                 %8.2f s  (%.2f x convert; goal at most 1.50)\n' "$album" "$(awk -v a="$album" -v c="$convert" 'BEGIN { printf "%.3f", a / c }')"
printf '  index + stylesheet + script %7d bytes (goal under 100000)\n' "$index"
