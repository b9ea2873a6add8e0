#!/usr/bin/env bash
# kelp's source as the checkout holds it, which is what a build was made
# from: the tracked files as they are now and the new files git does not
# ignore, in a folder NAME of a .tar.gz. The Windows zip carries it, so that
# a user can change the libraries linked into kelp.exe and link it again.
#   tools/source-archive.sh OUT.tar.gz NAME
set -euo pipefail
out=$(realpath -m "${1:?usage: source-archive.sh OUT.tar.gz NAME}")
name=${2:?}
cd "$(dirname "$0")/.."
git rev-parse --show-toplevel >/dev/null 2>&1 || { echo "source-archive: $(pwd) is no git checkout" >&2; exit 1; }
# Dated by the last commit, owned by no one: the same files make the same archive.
date=$(git log -1 --format=%cI)
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do
    if [ -f "$file" ]; then printf '%s\0' "$file"; fi
  done | LC_ALL=C sort -z |
  tar --null -T - --transform "s|^|$name/|" --mtime="$date" --owner=0 --group=0 --numeric-owner \
      -cf - | gzip -9n >"$out.tmp"
mv "$out.tmp" "$out"
