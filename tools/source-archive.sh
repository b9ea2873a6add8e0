#!/usr/bin/env bash
# kelp's source as the checkout holds it, which is what a build was made
# from: the files git tracks, as they are now, in a folder NAME of a .tar.gz.
# The Windows zip carries it, so that a user can change the libraries linked
# into kelp.exe and link it again. Files git does not track are left out (a
# checkout may hold anything beside its sources); they are named on stderr.
#   tools/source-archive.sh OUT.tar.gz NAME
set -euo pipefail
out=$(realpath -m "${1:?usage: source-archive.sh OUT.tar.gz NAME}")
name=${2:?}
cd "$(dirname "$0")/.."
git rev-parse --show-toplevel >/dev/null 2>&1 || { echo "source-archive: $(pwd) is no git checkout" >&2; exit 1; }
untracked=$(git ls-files --others --exclude-standard)
if [ -n "$untracked" ]; then
  echo "source-archive: left out, as git does not track them:" $untracked >&2
fi
# Dated by the last commit, owned by no one: the same files make the same archive.
date=$(git log -1 --format=%cI)
git ls-files -z --cached |
  while IFS= read -r -d '' file; do
    if [ -f "$file" ]; then printf '%s\0' "$file"; fi
  done | LC_ALL=C sort -z |
  tar --null -T - --transform "s|^|$name/|" --mtime="$date" --owner=0 --group=0 --numeric-owner \
      -cf - | gzip -9n >"$out.tmp"
mv "$out.tmp" "$out"
