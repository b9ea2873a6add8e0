#!/usr/bin/env bash
# kelp.exe album writes the same pages as kelp album on Linux, byte for byte:
# the same index, picture pages, stylesheet and script, and images of the same
# names and sizes (their bytes are each system's own encoders').
#   kelp_album_same_pages_test.sh WIN_BIN WINE_RUNNER LINUX_BIN
# Skipped (77) when the Linux build is not there.
set -euo pipefail
win=$1
wine_run=$2
linux=$3
if [ ! -x "$linux/kelp" ] || [ ! -x "$linux/pcdwrite" ] || [ ! -x "$linux/discwrite" ]; then
  echo "no Linux build of kelp, pcdwrite and discwrite in $linux: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p pictures "mounted/PHOTO_CD/IMAGES"
"$linux/pcdwrite" pictures/IMG0001.PCD --pattern edges --levels 4base >/dev/null
"$linux/pcdwrite" pictures/IMG0002.PCD --pattern patches --orientation 1 >/dev/null
"$linux/pcdwrite" mounted/PHOTO_CD/IMAGES/IMG0001.PCD --pattern gradient --orientation 3 >/dev/null
head -c 5000 /dev/urandom > mounted/PHOTO_CD/IMAGES/IMG0002.PCD
touch -d @1000000000 mounted/PHOTO_CD/IMAGES/*
"$linux/discwrite" "disc & more.cue" --label 'A<B&C' pictures/IMG0001.PCD --session pictures/IMG0002.PCD

# The damaged picture makes both runs end with 1.
linux_status=0
"$linux/kelp" album "disc & more.cue" mounted -o linux --quiet --slideshow 7 || linux_status=$?
windows_status=0
"$wine_run" "$win/kelp.exe" album "disc & more.cue" mounted -o windows --quiet --slideshow 7 2>/dev/null || windows_status=$?
if [ "$linux_status" -ne 1 ] || [ "$windows_status" -ne 1 ]; then
  echo "exit statuses: Linux $linux_status, Windows $windows_status (1 expected for the damaged picture)" >&2
  exit 1
fi

status=0
if ! diff <(cd linux && find . -type f | sort) <(cd windows && find . -type f | sort); then
  echo "the albums hold different files" >&2
  status=1
fi
for page in $(cd linux && find . -type f \( -name '*.html' -o -name '*.css' -o -name '*.js' \) | sort); do
  if ! cmp -s "linux/$page" "windows/$page"; then
    echo "$page differs:" >&2
    diff "linux/$page" "windows/$page" >&2 || true
    status=1
  fi
done
pages=$(cd linux && find . -name '*.html' | wc -l)
if [ "$pages" -ne 5 ]; then
  echo "$pages pages, 5 expected (the index and four pictures)" >&2
  status=1
fi
exit "$status"
