#!/usr/bin/env bash
# A folder of pictures converted with -j N, for several N, whole process
# from start to exit: how far the workers (and the encoders' strips on the
# cores no worker holds) scale.
#   bench/compare_jobs.sh BUILD_FOLDER [PICTURES] [LEVEL] [FORMAT] [ROUNDS] [JOBS]
# PICTURES copies (default 100) of the writer's 16Base texture picture,
# converted at LEVEL (default 5: 3072 x 2048; 6 is 64Base) to FORMAT (default
# jpg), ROUNDS runs (default 3) for each -j of JOBS (default "1 8 15"); the
# outputs go to a folder in TMPDIR (default /dev/shm, to keep the disk out of
# the figures). BASELINE=OTHER_BUILD_FOLDER times that build's kelp in
# alternating runs too. Prints each program's median and slowest run, and
# each -j against -j 1. CLOCK=both also takes each run's processor time
# (perf stat's task-clock, every thread's user and system time) and prints
# its median beside the wall clock's: what running together adds to the work,
# which a loaded machine does not disturb the way it does the wall clock.
set -euo pipefail
build=$(cd "${1:?usage: bench/compare_jobs.sh BUILD_FOLDER [PICTURES] [LEVEL] [FORMAT] [ROUNDS] [JOBS]}" && pwd)
pictures=${2:-100}
level=${3:-5}
format=${4:-jpg}
rounds=${5:-3}
jobs_list=${6:-1 8 15}
baseline=${BASELINE:+$(cd "$BASELINE" && pwd)}
export TMPDIR=${TMPDIR:-/dev/shm}
clock=${CLOCK:-wall}
if [ "$clock" = both ] && ! command -v perf >/dev/null; then
  echo "compare_jobs: CLOCK=both needs perf (apt-get install linux-perf)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
"$build/bin/pcdwrite" "$work/picture.pcd" --levels 16base --pattern texture >/dev/null
for ((i = 1; i <= pictures; i++)); do cp "$work/picture.pcd" "$(printf '%s/in/IMG%04d.PCD' "$work" "$i")"; done

programs=(kelp)
[ -n "$baseline" ] && programs+=(baseline)
folder_of() { if [ "$1" = kelp ]; then echo "$build"; else echo "$baseline"; fi; }
run_once() {  # run_once NAME JOBS: wall-clock microseconds, and with CLOCK=both processor microseconds
  rm -rf "$work/out"
  local start end measure=()
  [ "$clock" = both ] && measure=(perf stat -x, -e task-clock -o "$work/task-clock" --)
  start=$(date +%s%N)
  "${measure[@]}" "$(folder_of "$1")/bin/kelp" convert "$work/in" -o "$work/out" --level "$level" --format "$format" \
    -j "$2" --quiet >/dev/null
  end=$(date +%s%N)
  if [ "$clock" = both ]; then
    echo "$(((end - start) / 1000)) $(awk -F, '/task-clock/ { printf "%.0f", $1 * 1000 }' "$work/task-clock")"
  else
    echo $(((end - start) / 1000))
  fi
}
summary() {  # summary FILE [COLUMN]: median and slowest, milliseconds
  cut -d' ' -f"${2:-1}" "$1" | sort -n | awk '{ t[NR] = $1 } END {
    median = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "%.0f %.0f", median / 1000, t[NR] / 1000 }'
}

echo "$pictures pictures at level $level to $format, $rounds alternating runs each (load: $(cut -d' ' -f1-3 /proc/loadavg)):"
for jobs in $jobs_list; do
  for name in "${programs[@]}"; do : >"$work/$name.$jobs"; done
  for ((r = 0; r < rounds; r++)); do
    for name in "${programs[@]}"; do run_once "$name" "$jobs" >>"$work/$name.$jobs"; done
  done
done
for name in "${programs[@]}"; do
  read -r single _ <<<"$(summary "$work/$name.$(echo "$jobs_list" | cut -d' ' -f1)")"
  for jobs in $jobs_list; do
    read -r median slowest <<<"$(summary "$work/$name.$jobs")"
    label=$name
    [ "$name" = baseline ] && label="kelp (BASELINE)"
    processor=""
    if [ "$clock" = both ]; then
      read -r cpu _ <<<"$(summary "$work/$name.$jobs" 2)"
      processor=", processor time $cpu ms"
    fi
    awk -v l="$label" -v j="$jobs" -v m="$median" -v s="$slowest" -v one="$single" -v p="$processor" \
      'BEGIN { printf "  %-16s -j %-3s median %7d ms, slowest %7d ms, %5.1f times the first -j%s\n", l, j, m, s, one / m, p }'
  done
done
