#!/usr/bin/env bash
# kelp.exe and kelp.dll import only DLLs that every Windows has: the image
# libraries and the C++ run-time are linked in, not DLLs of ours.
#   tests/host/kelp_imports_test.sh BIN_FOLDER OBJDUMP
set -euo pipefail
bin=$1
objdump=$2
check() {  # check FILE ALLOWED...
  local file=$1
  shift
  local imports
  imports=$("$objdump" -p "$bin/$file" | awk '/DLL Name:/ { print $3 }')
  [ -n "$imports" ] || { echo "$file: no imports read" >&2; exit 1; }
  for dll in $imports; do
    local allowed=no
    for name in "$@"; do
      if [ "${dll,,}" = "${name,,}" ]; then allowed=yes; fi
    done
    if [ "$allowed" = no ]; then
      echo "$file imports $dll, which is not among: $*" >&2
      exit 1
    fi
  done
  echo "$file imports:" $imports
}
check kelp.exe KERNEL32.dll msvcrt.dll
check kelp.dll KERNEL32.dll msvcrt.dll GDI32.dll
