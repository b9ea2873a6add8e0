#!/usr/bin/env bash
# Installs what kelp needs on a Debian 12 machine; a second run only checks.
#   tools/setup-deps.sh             everything ./run test builds and runs
#   tools/setup-deps.sh --demo      only what building and running kelp needs
#   tools/setup-deps.sh --packaging what ./run package builds and tests
set -euo pipefail
mode=${1:-test}
mode=${mode#--}

# The program, kelp.so, the manual page and the PCD writer (the release
# preset's targets kelp_release and pcdwrite): the compilers, CMake, and the
# headers and libraries the host is built with.
program=(cmake ninja-build g++ pkg-config libstb-dev libkainjow-mustache-dev
         libpng-dev zlib1g-dev libjpeg62-turbo-dev libturbojpeg0-dev libtiff-dev
         libdeflate-dev libexif-dev libminizip-dev)
# The 32-bit kelp.so and program (linux32, linux32-asan) for the hosts that
# load a 32-bit plug-in; the demo builds the machine's own 64-bit program.
program_32=(g++-multilib libpng-dev:i386 zlib1g-dev:i386 libjpeg62-turbo-dev:i386
            libturbojpeg0-dev:i386 libtiff-dev:i386 libdeflate-dev:i386 libexif-dev:i386
            libminizip-dev:i386)
# kelp.exe and kelp.dll of both widths, and Wine's loaders to run them; what
# builds the image libraries they link from Debian's source packages
# (tools/mingw-libraries.sh: dpkg-source, libexif's autoreconf, libjpeg-turbo's
# SIMD).
windows=(g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
         wine wine32:i386 wine64 dpkg-dev nasm autoconf automake libtool autopoint)
# Only the tests and benchmarks: GoogleTest, Google Benchmark, the sanitizers'
# compiler, valgrind, the tools that read outputs back (Pillow for the test
# that compares both systems' files; Pillow and numpy for kelp_pillow's
# tests, which open pictures through it), the disc image maker, the album's
# browser tests (Chromium, its driver, selenium, axe-core through npm), Qt 5
# and Qt 6 for the Qt image plugin and its tests, a Qt 5 viewer (LXImage-Qt)
# shown on Xvfb with its session bus and screenshot by xwd.
tests=(googletest libbenchmark-dev libbenchmark-dev:i386 clang-14 libclang-rt-14-dev valgrind file
       genisoimage pngcheck man-db bsdutils libimage-exiftool-perl python3-pil python3-numpy
       chromium chromium-driver python3-selenium nodejs qtbase5-dev qt6-base-dev
       lximage-qt xvfb x11-apps dbus-daemon)
# The gdk-pixbuf loader: its headers, the thumbnailer and Image Viewer its
# tests run (eog on a virtual screen, its window found by xwininfo).
tests+=(libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin shared-mime-info eog xvfb x11-utils dbus-daemon)
# ./run package: dpkg-shlibdeps (dpkg-dev), lintian, a Debian chroot to
# install the .deb into, unzip for the Windows zip, file to tell the outputs.
packaging=(dpkg-dev lintian debootstrap unzip file)

case "$mode" in
  demo) packages=("${program[@]}") ;;
  test) packages=("${program[@]}" "${program_32[@]}" "${windows[@]}" "${tests[@]}") ;;
  # The packages come from the test presets' build folders, whose configure
  # asks for the tests' libraries too; the browser tests' npm packages are
  # not needed for that.
  packaging) packages=("${program[@]}" "${program_32[@]}" "${windows[@]}" "${tests[@]}" "${packaging[@]}") ;;
  *) echo "usage: tools/setup-deps.sh [--demo | --packaging]" >&2; exit 2 ;;
esac

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Two runs at once (two checkouts, or a test run beside a demo) take turns:
# apt-get holds dpkg's lock and the second would fail instead of waiting. A
# lock file that another user made is taken read-only (flock needs no more).
lock="${TMPDIR:-/tmp}/kelp-setup-deps.lock"
{ exec 9<"$lock"; } 2>/dev/null || exec 9>"$lock"
flock 9

# A name without an architecture is the machine's own (or an "all" package):
# libpng-dev:i386 alone does not stand for libpng-dev.
native=$(dpkg --print-architecture)
installed() {
  local name=${1%%:*} wanted=${1#*:}
  if [ "$wanted" = "$1" ]; then wanted=$native; fi
  dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null |
    grep -Eq "^($wanted|all) install ok installed$"
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ ${#sudo_cmd[@]} -gt 0 ] && ! command -v sudo >/dev/null 2>&1; then
    echo "setup: missing ${missing[*]}; install them as root (there is no sudo here)" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}" >&2
  # i386 packages only for the 32-bit builds: the demo takes none.
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
     ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The Windows builds' image libraries, built once per user, after apt's
# lock is let go (the script takes it itself to add a source entry).
exec 9>&-
if [ "$mode" != demo ]; then
  "$(dirname "$0")/mingw-libraries.sh" i686-w64-mingw32 x86_64-w64-mingw32 >/dev/null
fi
if [ "$mode" != test ]; then exit 0; fi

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
