#!/usr/bin/env bash
# Runs a cross-compiled Windows program under Wine with a private, quiet prefix.
set -eu
build_dir=${KELP_WINE_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build/win32}
export WINEPREFIX=${WINEPREFIX:-$build_dir/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Tests start in parallel: the first one makes the prefix, the others wait.
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.kelp-ready" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
    touch "$WINEPREFIX/.kelp-ready"
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
