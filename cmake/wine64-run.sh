#!/usr/bin/env bash
# Runs a cross-compiled 64-bit Windows program under Wine's 64-bit loader, in
# a 64-bit prefix of its own (build/win64/wineprefix).
export KELP_WINE_ARCH=win64
exec "$(dirname "$0")/wine-run.sh" "$@"
