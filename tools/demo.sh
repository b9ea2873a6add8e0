#!/usr/bin/env bash
# ./run demo: makes a 16Base sample picture with the PCD writer (once, into the
# build folder), shows what the kelp host reads from it, converts it at
# 3072x2048 to PNG and prints where the PNG is.
#   tools/demo.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "${1:?usage: tools/demo.sh BUILD_FOLDER}" && pwd)
bin="$build/bin"
demo="$build/demo"
sample="$demo/sample-16base.pcd"
picture="$demo/sample-16base.png"

for program in pcdwrite kelp; do
  if [ ! -x "$bin/$program" ]; then
    echo "demo: $bin/$program is missing: build the folder first" >&2
    exit 1
  fi
done

mkdir -p "$demo"
if [ ! -f "$sample" ] || [ "$bin/pcdwrite" -nt "$sample" ]; then
  # Written beside the final name first, so that an interrupted run leaves no
  # half-written sample behind to be taken for a whole one next time.
  "$bin/pcdwrite" "$sample.part" --levels 16base --pattern patches >/dev/null
  mv "$sample.part" "$sample"
fi

echo "== kelp info"
"$bin/kelp" info "$sample"
echo "== kelp convert --size 3072x2048 --overwrite"
"$bin/kelp" convert "$sample" --size 3072x2048 --overwrite -o "$picture"
echo "$picture"
echo "== kelp is $bin/kelp (cmake --install $build --prefix ~/.local installs it)"
