#!/usr/bin/env bash
# Installs what kelp needs on a Debian 12 machine; a second run only checks.
#   tools/setup-deps.sh [--packaging]   (also what ./run package needs)
set -euo pipefail

packages=(cmake ninja-build g++ g++-multilib g++-mingw-w64-i686 googletest
          wine wine32:i386 libbenchmark-dev:i386 libstb-dev
          clang-14 libclang-rt-14-dev valgrind file binutils-mingw-w64-i686
          genisoimage pkg-config libpng-dev:i386 zlib1g-dev:i386 libjpeg62-turbo-dev:i386
          libturbojpeg0-dev:i386 libtiff-dev:i386 libdeflate-dev:i386 pngcheck man-db bsdutils libexif-dev:i386
          libimage-exiftool-perl
          libkainjow-mustache-dev chromium chromium-driver python3-selenium nodejs
          g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 libbenchmark-dev:amd64
          libpng-dev:amd64 zlib1g-dev:amd64 libjpeg62-turbo-dev:amd64 libturbojpeg0-dev:amd64
          libtiff-dev:amd64 libdeflate-dev:amd64 libexif-dev:amd64)
# The Windows builds' image libraries from Debian's source packages
# (tools/mingw-libraries.sh: dpkg-source, libexif's autoreconf, libjpeg-turbo's
# SIMD); the test that reads both systems' files back (python3-pil).
packages+=(dpkg-dev nasm autoconf automake libtool autopoint python3-pil)
# ./run package: dpkg-shlibdeps (dpkg-dev), lintian, a Debian chroot to
# install the .deb into, unzip for the Windows zip.
if [ "${1:-}" = "--packaging" ]; then
  packages+=(dpkg-dev lintian debootstrap unzip)
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Two runs at once (two checkouts, or a test run beside a demo) take turns:
# apt-get holds dpkg's lock and the second would fail instead of waiting.
exec 9>"${TMPDIR:-/tmp}/kelp-setup-deps.lock"
flock 9

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# npm comes with some builds of nodejs, and Debian's own npm package cannot be
# installed beside those: it is asked for only when there is no npm at all.
if ! command -v npm >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm
fi

# axe-core for the album's browser tests, at the version package-lock.json pins.
browser_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"
if [ ! -f "$browser_tests/node_modules/axe-core/axe.min.js" ]; then
  echo "setup: installing axe-core for tests/browser" >&2
  (cd "$browser_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi

# The Windows builds' image libraries, built once per user.
"$(dirname "$0")/mingw-libraries.sh" i686-w64-mingw32 x86_64-w64-mingw32 >/dev/null
