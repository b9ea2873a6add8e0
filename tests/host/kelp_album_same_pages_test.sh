#!/usr/bin/env bash
# kelp.exe album writes the same album as kelp album on Linux, byte for byte:
# the same index, picture pages, stylesheet and script, and the same images
# (both systems write them with the same libraries).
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
while IFS= read -r file; do
  if [ -f "windows/$file" ] && ! cmp -s "linux/$file" "windows/$file"; then
    echo "$file differs:" >&2
    case $file in
      *.html | *.css | *.js) diff "linux/$file" "windows/$file" >&2 || true ;;
      *) cmp "linux/$file" "windows/$file" >&2 || true ;;
    esac
    status=1
  fi
done < <(cd linux && find . -type f | sort)
pages=$(cd linux && find . -name '*.html' | wc -l)
if [ "$pages" -ne 5 ]; then
  echo "$pages pages, 5 expected (the index and four pictures)" >&2
  status=1
fi
exit "$status"
