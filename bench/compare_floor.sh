#!/usr/bin/env bash
# The whole process against its floor: kelp convert decoding a writer-made
# 16Base picture to BMP on /dev/null, beside kelp_decode_floor (the same file
# read, the same planes and bitmap written, no decoding) and ffmpeg's Photo CD
# decoder run as a black box, in alternating runs, each timed from start to
# exit; every median is printed with its ratio to the floor's.
#   bench/compare_floor.sh BUILD_FOLDER [ROUNDS] [LEVELS] [PATTERN]
# ROUNDS is the number of runs of each program (default 15), LEVELS the
# levels to time (default "5 6": 16Base and 64Base; ffmpeg decodes no further
# than 16Base and is timed at level 5 only), PATTERN a pcdwrite pattern
# (default texture). CORE=N pins every run to core N (taskset), BASELINE=
# OTHER_BUILD_FOLDER times that build's kelp as well. CLOCK=cpu takes each
# run's time on the processor (perf stat's task-clock: user and system time of
# the process and its threads) instead of the time from start to exit, for a
# machine whose other work makes the pinned run wait. Needs Debian's ffmpeg
# for its column (apt-get install ffmpeg); without it the column is left out.
# The commands:
#   kelp convert FILE --level L --format bmp -o /dev/null --quiet
#   kelp_decode_floor FILE L /dev/null
#   ffmpeg -v error -i FILE -f image2 -c:v bmp -y /dev/null
set -euo pipefail
build=$(cd "${1:?usage: bench/compare_floor.sh BUILD_FOLDER [ROUNDS] [LEVELS] [PATTERN]}" && pwd)
rounds=${2:-15}
levels=${3:-5 6}
pattern=${4:-texture}
baseline=${BASELINE:+$(cd "$BASELINE" && pwd)}
for program in "$build/bin/kelp" "$build/bin/pcdwrite" "$build/bin/kelp_decode_floor" ${baseline:+"$baseline/bin/kelp"}; do
  if [ ! -x "$program" ]; then
    echo "compare: $program is missing" >&2
    exit 1
  fi
done
ffmpeg=$(command -v ffmpeg || true)
pin=()
if [ -n "${CORE:-}" ]; then pin=(taskset -c "$CORE"); fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
picture="$work/$pattern-16base.pcd"
"$build/bin/pcdwrite" "$picture" --levels 16base --pattern "$pattern" >/dev/null

floor_run() { "${pin[@]}" "$build/bin/kelp_decode_floor" "$picture" "$level" /dev/null; }
kelp_run() { "${pin[@]}" "$build/bin/kelp" convert "$picture" --level "$level" --format bmp -o /dev/null --quiet >/dev/null; }
baseline_run() { "${pin[@]}" "$baseline/bin/kelp" convert "$picture" --level "$level" --format bmp -o /dev/null --quiet >/dev/null; }
ffmpeg_run() { "${pin[@]}" "$ffmpeg" -v error -i "$picture" -f image2 -c:v bmp -y /dev/null; }
# Microseconds of one run of the function named by $1.
timed() {
  if [ "${CLOCK:-wall}" = cpu ]; then
    "$1"
    awk -F, '$3 == "task-clock" { printf "%d\n", $1 * 1000 }' "$work/task-clock"
    return
  fi
  local start end
  start=$(date +%s%N)
  "$1"
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
if [ "${CLOCK:-wall}" = cpu ]; then
  if ! command -v perf >/dev/null; then
    echo "compare: CLOCK=cpu needs perf (apt-get install linux-perf)" >&2
    exit 1
  fi
  # Every run under perf stat, which writes its task-clock in milliseconds.
  pin=(perf stat -x, -e task-clock -o "$work/task-clock" -- "${pin[@]}")
fi
# Median, fastest and slowest run, in milliseconds.
summary() {
  sort -n "$1" | awk '{ t[NR] = $1 } END {
    median = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "%.1f %.1f %.1f", median / 1000, t[1] / 1000, t[NR] / 1000 }'
}

echo "16Base $pattern picture ($(stat -c %s "$picture") bytes), BMP to /dev/null, $rounds alternating runs each${CORE:+, on core $CORE}, ${CLOCK:-wall} clock:"
for level in $levels; do
  programs=(floor kelp)
  if [ -n "$baseline" ]; then programs+=(baseline); fi
  if [ -n "$ffmpeg" ] && [ "$level" = 5 ]; then programs+=(ffmpeg); fi
  for name in "${programs[@]}"; do
    : >"$work/$name.times"
    "${name}_run"  # once outside the timing: the page cache and the program's pages
  done
  for ((i = 0; i < rounds; i++)); do
    for name in "${programs[@]}"; do timed "${name}_run" >>"$work/$name.times"; done
  done
  echo "  level $level:"
  read -r floor_median _ <<<"$(summary "$work/floor.times")"
  for name in "${programs[@]}"; do
    read -r median fastest slowest <<<"$(summary "$work/$name.times")"
    eval "${name}_median=$median"
    case $name in
      floor) label="floor" ;;
      kelp) label="kelp convert" ;;
      baseline) label="kelp (BASELINE)" ;;
      ffmpeg) label="ffmpeg" ;;
    esac
    printf "    %-16s median %7.1f ms (%5.2f x the floor), fastest %7.1f ms, slowest %7.1f ms\n" "$label" "$median" \
      "$(awk -v m="$median" -v f="$floor_median" 'BEGIN { print m / f }')" "$fastest" "$slowest"
  done
  if [[ " ${programs[*]} " == *" ffmpeg "* ]]; then
    awk -v k="$kelp_median" -v f="$ffmpeg_median" 'BEGIN { printf "    kelp is %.1f times faster than ffmpeg (medians)\n", f / k }'
  fi
  if [[ " ${programs[*]} " == *" baseline "* ]]; then
    awk -v k="$kelp_median" -v b="$baseline_median" 'BEGIN { printf "    kelp is %.2f times faster than BASELINE (medians)\n", b / k }'
  fi
done
