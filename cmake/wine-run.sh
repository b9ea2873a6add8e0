#!/usr/bin/env bash
# Runs a cross-compiled Windows program under Wine with a private, quiet prefix:
# 32-bit programs (the default) in build/win32's 32-bit prefix, 64-bit ones
# (KELP_WINE_ARCH=win64, see wine64-run.sh) in build/win64's 64-bit prefix. A
# 32-bit and a 64-bit prefix are never the same folder: Wine refuses a prefix
# made for the other width.
set -eu
arch=${KELP_WINE_ARCH:-win32}
case "$arch" in
  win32) loader=/usr/lib/wine/wine ;;
  win64) loader=/usr/lib/wine/wine64 ;;
  *) echo "wine-run.sh: KELP_WINE_ARCH is win32 or win64, not $arch" >&2; exit 2 ;;
esac
build_dir=${KELP_WINE_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build/$arch}
export WINEARCH=$arch
export WINEPREFIX=${WINEPREFIX:-$build_dir/wineprefix}
export WINELOADER=$loader
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Tests start in parallel: the first one makes the prefix, the others wait. A
# prefix that this script made for the other width (or before it recorded the
# width) is made anew; a prefix that it did not make is never removed.
ready=$WINEPREFIX/.kelp-ready
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ "$(cat "$ready" 2>/dev/null)" != "$arch" ]; then
    if [ -f "$ready" ]; then rm -rf "$WINEPREFIX"; fi
    mkdir -p "$WINEPREFIX"
    "$loader" wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
    echo "$arch" >"$ready"
  fi
) 9>"$WINEPREFIX.lock"
# Debian starts a prefix's wineserver with -p0: it ends the moment its last
# process does, and the next test starts a new one. A process that connects
# while a server is closing its socket dies before it runs a line ("wine
# client error:0: recvmsg: Connection reset by peer"), which happened to
# tests started in such a moment on a loaded machine. One server that lingers
# half a minute after its last process serves a whole test run; where one
# runs already, this start ends at once (status 2).
#
# A test runner waits until every holder of the output pipes it gave a test
# has closed them. The server keeps the handles of the prefix's system
# processes (services.exe and the ones it starts), which inherit the output
# of the program that started them and live as long as the server: the test
# whose program started them would end only with the server, half a minute
# after it. So a server started here gets none of this script's output, and
# the system processes are started at once by a program whose output goes
# nowhere.
for server in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver32; do
  if [ -x "$server" ]; then
    if "$server" -p30 </dev/null >/dev/null 2>&1; then
      "$loader" cmd /c exit </dev/null >/dev/null 2>&1 || true
    fi
    break
  fi
done
exec "$loader" "$@"
