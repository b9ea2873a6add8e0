#!/usr/bin/env bash
# The reader's shared library exports exactly the functions of its header,
# and needs no image library of the host's writers.
set -euo pipefail
library=$1
header=$(dirname "$0")/kelp_picture_reader.h
expected=$(grep -oE '\bkelp_(reader|picture_image)_[a-z_]+\(' "$header" | tr -d '(' | sort -u)
exported=$(nm -D --defined-only "$library" | awk '$2 == "T" {print $3}' | sort -u)
if [ "$expected" != "$exported" ]; then
  echo "exports differ from the header's functions:" >&2
  diff <(echo "$expected") <(echo "$exported") >&2 || true
  exit 1
fi
if objdump -p "$library" | grep -E 'NEEDED +lib(png|tiff|turbojpeg|jpeg|exif)' >&2; then
  echo "the reader needs an image library it never calls" >&2
  exit 1
fi
echo "exports: $(echo $exported)"
