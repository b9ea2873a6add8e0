#!/usr/bin/env bash
# kelp-wic.dll exports the four functions of a COM server and nothing else,
# and imports only DLLs that every Windows has (the C++ run-time and the
# reader are linked in); kelp.dll beside it keeps its own four exports.
#   loaders/wic/tests/dll_interface_test.sh BIN_FOLDER OBJDUMP
set -euo pipefail
bin=$1
objdump=$2
exports() {
  "$objdump" -p "$bin/$1" | awk '/\[Ordinal\/Name Pointer\] Table/ { table = 1; next } table && /^\t\[ *[0-9]+\]/ { print $NF } table && /^$/ { table = 0 }' | sort | tr '\n' ' '
}
expect_exports() {  # expect_exports FILE NAMES
  local listed
  listed=$(exports "$1")
  if [ "$listed" != "$2" ]; then
    echo "$1 exports: $listed; expected: $2" >&2
    exit 1
  fi
  echo "$1 exports: $listed"
}
LC_ALL=C expect_exports kelp-wic.dll "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer "
LC_ALL=C expect_exports kelp.dll "GetFileInfo GetFilterInfo LoadImageData LoadImageThumbnail "
imports=$("$objdump" -p "$bin/kelp-wic.dll" | awk '/DLL Name:/ { print $3 }')
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | ole32.dll | oleaut32.dll | advapi32.dll | shell32.dll | windowscodecs.dll) ;;
    *) echo "kelp-wic.dll imports $dll, which is no DLL of Windows' own" >&2; exit 1 ;;
  esac
done
echo "kelp-wic.dll imports:" $imports
