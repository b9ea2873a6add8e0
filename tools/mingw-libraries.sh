#!/usr/bin/env bash
# The image libraries of the Windows builds, the same ones the Linux build
# links: zlib, libdeflate, libpng, libjpeg-turbo (TurboJPEG), libtiff,
# libexif and minizip (the album's zips), each at the version of the Debian package installed for Linux,
# built from Debian's own source package (its patches applied) as static
# libraries for mingw-w64. They go into a per-user cache, one folder per
# target named by a hash of the versions, the compiler and this script, so a
# second run builds nothing; the folder of each target is printed.
#   tools/mingw-libraries.sh TRIPLET...   (i686-w64-mingw32, x86_64-w64-mingw32)
# KELP_JOBS sets the parallel jobs of each build (default: the cores).
set -euo pipefail

script=$(readlink -f "$0")
cache=${XDG_CACHE_HOME:-$HOME/.cache}/kelp/mingw
jobs=${KELP_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Source package and the Linux development package whose version it takes,
# in build order (each links only those before it).
libraries=(zlib:zlib1g-dev minizip:libminizip-dev libdeflate:libdeflate-dev libpng1.6:libpng-dev libjpeg-turbo:libturbojpeg0-dev
           tiff:libtiff-dev libexif:libexif-dev)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

fail() { echo "mingw-libraries: $*" >&2; exit 1; }

# The version of the Linux build's library, so both systems write with the
# same code; every architecture installed holds the same version.
linux_version() {
  local version
  version=$(dpkg-query -W -f='${db:Status-Abbrev} ${source:Version}\n' "$1:*" 2>/dev/null |
            awk '$1 == "ii" { print $2; exit }')
  [ -n "$version" ] || fail "$1 is not installed (tools/setup-deps.sh installs it)"
  echo "$version"
}

# The deb-src entries of the mirrors apt already takes Debian 12's packages
# from (its deb entries for bookworm, in either format), so that the sources
# come from where the packages come.
deb822_source_entries() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '/^[[:space:]]*$/ { if (keep && types) printf "%s\n", stanza; stanza = ""; keep = types = 0; next }
         /^#/ { next }
         /^Types:/ && / deb( |$)/ { types = 1; $0 = "Types: deb-src" }
         /^Suites:/ && /bookworm/ { keep = 1 }
         { stanza = stanza $0 "\n" }
         END { if (keep && types) printf "%s\n", stanza }' "$file"
  done
}
one_line_source_entries() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk '$1 == "deb" && / bookworm/ { $1 = "deb-src"; print }' "$file"
  done
}
debian_mirror_entries() {
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: bookworm bookworm-updates" \
    "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" "" \
    "Types: deb-src" "URIs: http://deb.debian.org/debian-security" "Suites: bookworm-security" \
    "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
}

# apt-get source needs a deb-src entry; Debian's images come without one.
# Added once, beside the system's entries (Debian's own mirror where apt names
# none for bookworm), under setup's lock: apt-get must not run twice at once.
ensure_source_index() {
  local package=$1 version=$2
  if apt-cache showsrc "$package" 2>/dev/null | grep -qx "Version: $version"; then return; fi
  # (A lock file another user made is only read: flock needs no more.)
  local setup_lock=${TMPDIR:-/tmp}/kelp-setup-deps.lock
  [ -e "$setup_lock" ] || : >>"$setup_lock"
  (
    flock 9
    if ! apt-cache showsrc "$package" 2>/dev/null | grep -qx "Version: $version"; then
      local entries=/etc/apt/sources.list.d/kelp-deb-src stanzas lines
      if [ ! -f "$entries.sources" ] && [ ! -f "$entries.list" ]; then
        stanzas=$(deb822_source_entries)
        lines=$(one_line_source_entries)
        if [ -z "$stanzas$lines" ]; then stanzas=$(debian_mirror_entries); fi
        echo "mingw-libraries: adding deb-src entries for Debian's mirror to apt ($entries.*)" >&2
        if [ -n "$stanzas" ]; then "${sudo_cmd[@]}" tee "$entries.sources" >/dev/null <<<"$stanzas"; fi
        if [ -n "$lines" ]; then "${sudo_cmd[@]}" tee "$entries.list" >/dev/null <<<"$lines"; fi
      fi
      "${sudo_cmd[@]}" apt-get update -qq
    fi
  ) 9<"$setup_lock"
  apt-cache showsrc "$package" 2>/dev/null | grep -qx "Version: $version" ||
    fail "Debian's mirror has no source package $package $version, the version of the Linux library installed;" \
         "upgrade that (apt-get install --only-upgrade) to the version the mirror has"
}

# The source package's files (.dsc and tarballs), downloaded once per version.
fetch_source() {
  local package=$1 version=$2
  local folder="$cache/sources/${package}_${version//:/%}"
  if [ -d "$folder" ]; then echo "$folder"; return; fi
  ensure_source_index "$package" "$version"
  local download
  download=$(mktemp -d "$cache/sources/.download.XXXXXX")
  (cd "$download" && apt-get source --download-only -qq "$package=$version" >/dev/null 2>&1) ||
    { rm -rf "$download"; fail "apt-get source $package=$version failed"; }
  mv "$download" "$folder"
  echo "$folder"
}

# Every triplet's compilers: the posix thread model, as kelp's own.
toolchain() {
  local triplet=$1
  cc=$triplet-gcc-posix
  command -v "$cc" >/dev/null || fail "no $cc (g++-mingw-w64-* from tools/setup-deps.sh)"
  case $triplet in
    i686-*) processor=i686 ;;
    x86_64-*) processor=AMD64 ;;
    *) fail "unknown target $triplet" ;;
  esac
}

# What the folder's name is made from: anything that changes the libraries.
build_key() {
  local triplet=$1
  {
    echo "$triplet"
    local entry
    for entry in "${libraries[@]}"; do echo "${entry%%:*} ${versions[${entry%%:*}]}"; done
    "$cc" --version | head -1
    nasm -v 2>/dev/null || echo "no nasm"
    sha256sum "$script"
  } | sha256sum | cut -c1-16
}

# Each builder runs in the unpacked source with $prefix (where the libraries
# will live), $stage (where they are installed meanwhile) and the toolchain.
configure_flags() {
  echo --host="$triplet" --prefix="$prefix" --disable-shared --enable-static
}

build_zlib() {
  CHOST=$triplet CC=$cc AR=$triplet-ar RANLIB=$triplet-ranlib CFLAGS=-O2 ./configure --static --prefix="$prefix"
  make -j "$jobs" libz.a
  make install DESTDIR="$stage"
}

# Its Makefile.am builds for a zlib tree around it; the library is only its
# sources over the zlib just built.
build_minizip() {
  local file
  for file in ioapi zip unzip mztools; do
    "$cc" -O2 -I"$stage$prefix/include" -c "$file.c" -o "$file.o"
  done
  "$triplet-ar" rcs libminizip.a ioapi.o zip.o unzip.o mztools.o
  install -D -m 644 libminizip.a "$stage$prefix/lib/libminizip.a"
  install -d "$stage$prefix/include/minizip"
  install -m 644 crypt.h ioapi.h mztools.h unzip.h zip.h "$stage$prefix/include/minizip/"
}

build_libdeflate() {
  local settings=(CC="$cc" AR="$triplet-ar" CFLAGS=-O2 DISABLE_SHARED=1 PREFIX="$prefix")
  make -j "$jobs" "${settings[@]}" libdeflatestatic.lib
  install -D -m 644 libdeflatestatic.lib "$stage$prefix/lib/libdeflate.a"
  install -D -m 644 libdeflate.h "$stage$prefix/include/libdeflate.h"
}

build_libpng1.6() {
  ./configure $(configure_flags) CC="$cc" CFLAGS=-O2 CPPFLAGS="-I$stage$prefix/include" LDFLAGS="-L$stage$prefix/lib"
  make -j "$jobs" libpng16.la
  make install-libLTLIBRARIES install-pkgincludeHEADERS install-nodist_pkgincludeHEADERS install-pkgconfigDATA \
    DESTDIR="$stage"
  ln -sf libpng16.pc "$stage$prefix/lib/pkgconfig/libpng.pc"
  cp png.h pngconf.h pnglibconf.h "$stage$prefix/include/"
}

build_libjpeg-turbo() {
  local simd=(-DWITH_SIMD=OFF)
  if command -v nasm >/dev/null; then simd=(-DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm); fi
  cmake -S . -B kelp-build -G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR="$processor" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_RC_COMPILER="$triplet-windres" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF "${simd[@]}" >/dev/null
  cmake --build kelp-build -j "$jobs" --target turbojpeg-static
  install -D -m 644 kelp-build/libturbojpeg.a "$stage$prefix/lib/libturbojpeg.a"
  install -D -m 644 turbojpeg.h "$stage$prefix/include/turbojpeg.h"
  install -D -m 644 kelp-build/pkgscripts/libturbojpeg.pc "$stage$prefix/lib/pkgconfig/libturbojpeg.pc"
}

build_tiff() {
  # Deflate (zlib and libdeflate) is what kelp writes; no other codec.
  cmake -S . -B kelp-build -G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR="$processor" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_RC_COMPILER="$triplet-windres" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$triplet-g++-posix" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF \
    -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
    -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlerc=OFF -Dzlib=ON -Dlibdeflate=ON \
    -DZLIB_INCLUDE_DIR="$stage$prefix/include" -DZLIB_LIBRARY="$stage$prefix/lib/libz.a" \
    -DDeflate_INCLUDE_DIR="$stage$prefix/include" -DDeflate_LIBRARY="$stage$prefix/lib/libdeflate.a" >/dev/null
  cmake --build kelp-build -j "$jobs" --target tiff
  DESTDIR="$stage" cmake --install kelp-build --component Unspecified >/dev/null
}

build_libexif() {
  # The tarball has no configure script: Debian's build makes it with autoreconf too.
  autoreconf -fi
  ./configure $(configure_flags) CC="$cc" CFLAGS=-O2 --disable-nls --disable-docs
  make -j "$jobs" -C libexif
  make -C libexif install DESTDIR="$stage"
  rm -f "$stage$prefix"/lib/*.la
  install -D -m 644 libexif.pc "$stage$prefix/lib/pkgconfig/libexif.pc"
}

# One library, run as a process of its own (so that set -e holds in it) in
# its unpacked source: tools/mingw-libraries.sh --build PACKAGE.
if [ "${1:-}" = "--build" ]; then
  "build_$2"
  exit 0
fi

# The licence texts of a library as its source gives them, under a title.
declare -A licence_files=([zlib]="LICENSE" [minizip]="debian/copyright" [libdeflate]="COPYING" [libpng1.6]="LICENSE"
                          [libjpeg-turbo]="LICENSE.md README.ijg" [tiff]="LICENSE.md" [libexif]="COPYING")
declare -A library_names=([zlib]="zlib" [minizip]="minizip" [libdeflate]="libdeflate" [libpng1.6]="libpng"
                          [libjpeg-turbo]="libjpeg-turbo" [tiff]="libtiff" [libexif]="libexif")
licence_notice() {
  local package=$1 source=$2 file title
  title="${library_names[$package]} (Debian's source package $package ${versions[$package]})"
  printf '%s\n%s\n\n' "$title" "${title//?/-}"
  for file in ${licence_files[$package]}; do
    cat "$source/$file"
    echo
  done
}

# Builds one target's libraries into a folder beside the cache entry, then
# renames it into place: a run that stops half way leaves no entry, and two
# runs at once take turns on the entry's lock.
build_target() {
  local triplet=$1
  local cc processor
  toolchain "$triplet"
  local name
  name=$triplet-$(build_key "$triplet")
  prefix=$cache/$name
  (
    flock 8
    if [ -d "$prefix" ]; then exit 0; fi
    # What a build that was killed left behind (the lock is ours now).
    rm -rf "$cache/.build-$name".*
    work=$(mktemp -d "$cache/.build-$name.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    stage=$work/stage
    export triplet cc processor prefix stage jobs
    mkdir -p "$stage$prefix/licences"
    local started=$SECONDS entry package folder
    for entry in "${libraries[@]}"; do
      package=${entry%%:*}
      folder=${sources[$package]}
      echo "mingw-libraries: $triplet: building $package ${versions[$package]}" >&2
      mkdir -p "$work/$package"
      dpkg-source -x "$folder"/*.dsc "$work/$package/src" >"$work/$package.log" 2>&1 ||
        { cat "$work/$package.log" >&2; fail "could not unpack $package"; }
      (cd "$work/$package/src" && "$script" --build "$package") >>"$work/$package.log" 2>&1 ||
        { tail -40 "$work/$package.log" >&2; fail "$package did not build for $triplet (log above)"; }
    done
    # What the libraries are made of and from, kept beside them: their
    # licences for the zip's notices and, since libexif is LGPL and linked
    # in, its source package for the zip's source folder.
    for entry in "${libraries[@]}"; do
      package=${entry%%:*}
      echo "$package ${versions[$package]} $(basename "${sources[$package]}"/*.dsc)"
      licence_notice "$package" "$work/$package/src" >"$stage$prefix/licences/$package.txt"
    done >"$stage$prefix/SOURCES"
    mkdir -p "$stage$prefix/source"
    cp "${sources[libexif]}"/* "$stage$prefix/source/"
    mv "$stage$prefix" "$prefix"
    echo "mingw-libraries: $triplet built in $((SECONDS - started)) s: $prefix" >&2
  ) 8>"$cache/$name.lock"
  echo "$prefix"
}

[ $# -gt 0 ] || fail "usage: tools/mingw-libraries.sh TRIPLET..."
mkdir -p "$cache/sources"
declare -A versions sources
for entry in "${libraries[@]}"; do
  package=${entry%%:*}
  versions[$package]=$(linux_version "${entry#*:}")
done
(
  flock 9
  for entry in "${libraries[@]}"; do
    package=${entry%%:*}
    fetch_source "$package" "${versions[$package]}" >/dev/null
  done
) 9>"$cache/sources.lock"
for entry in "${libraries[@]}"; do
  package=${entry%%:*}
  sources[$package]="$cache/sources/${package}_${versions[$package]//:/%}"
done
for triplet in "$@"; do build_target "$triplet"; done
