#!/usr/bin/env bash
# kelp.exe on a console: Wine gives a program whose output is a terminal a
# console, so script(1)'s pseudo-terminal makes one. Names beyond ASCII are
# written to it as wide characters and show as themselves, not as their UTF-8
# bytes read through the console's code page.
#   kelp_windows_console_test.sh BIN_FOLDER WINE_RUNNER
set -euo pipefail
bin=$1
wine_run=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

folder='Фото Ürlaub'
mkdir "$folder"
"$wine_run" "$bin/pcdwrite.exe" plain.pcd >/dev/null
mv plain.pcd "$folder/IMG0001.PCD"

# A terminal wide enough for whole lines; the control sequences of Wine's
# console and the line ends go, what stays is the text as the terminal shows it.
shown=$(script -qec "stty cols 250; '$wine_run' '$bin/kelp.exe' info '$folder\\IMG0001.PCD' '$folder\\missing.pcd'" \
          /dev/null | sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g' | tr -d '\r') || true

status=0
for expected in "$folder\\IMG0001.PCD: " "768x512, levels 1-3" "kelp: $folder\\missing.pcd: cannot be opened"; do
  if ! grep -qF -- "$expected" <<<"$shown"; then
    echo "the console does not show: $expected" >&2
    status=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "it showed:" >&2
  echo "$shown" >&2
fi
exit "$status"
