#!/usr/bin/env bash
# The 64-bit kelp.so decodes every level, depth and orientation to the same
# bytes as the 32-bit kelp.so: decode_digests of each build, run beside its
# own plug-in, print the same lines. The two plug-ins cannot share a process,
# so each build's own program speaks for it.
#   tests/host/decode_widths_test.sh BIN64 BIN32   (exit 77: no 32-bit build)
set -euo pipefail
bin64=${1:?usage: decode_widths_test.sh BIN64 BIN32}
bin32=${2:?usage: decode_widths_test.sh BIN64 BIN32}

fail() { echo "FAIL: $*" >&2; exit 1; }

if [ ! -x "$bin32/decode_digests" ] || [ ! -f "$bin32/kelp.so" ]; then
  echo "SKIPPED: no 32-bit build in $bin32 (cmake --preset linux32 && cmake --build build/linux32)"
  exit 77
fi
# Each program must be of its width, or the comparison says nothing.
file -bL "$bin64/kelp.so" | grep -q "ELF 64-bit" || fail "$bin64/kelp.so is not a 64-bit library"
file -bL "$bin32/kelp.so" | grep -q "ELF 32-bit" || fail "$bin32/kelp.so is not a 32-bit library"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$bin64" && ./decode_digests) >"$work/64" || fail "the 64-bit decodes: $(tail -n 3 "$work/64")"
(cd "$bin32" && ./decode_digests) >"$work/32" || fail "the 32-bit decodes: $(tail -n 3 "$work/32")"
# 4 orientations x 2 depths x (7 levels, the null request, the thumbnail).
lines=$(wc -l <"$work/64")
[ "$lines" -eq 72 ] || fail "the 64-bit program printed $lines lines, not 72"
if ! diff -u "$work/32" "$work/64"; then
  fail "the 64-bit decodes differ from the 32-bit ones (- 32-bit, + 64-bit)"
fi
echo "$lines decodes alike on both widths"
