#!/usr/bin/env bash
# The Windows zip as a Windows user meets it: unpacked into an empty folder,
# kelp.exe run from there with nothing but the zip's own files beside it
# (under Wine, through WINE_RUNNER: cmake/wine64-run.sh for the win64 zip):
# its version, a picture converted, and the WIC decoder registered with
# regsvr32 from there and unregistered again, in a Wine prefix of the test's
# own.
#   tests/package/zip_test.sh ZIP PICTURE.pcd WORK_FOLDER WINE_RUNNER
set -euo pipefail
export LC_ALL=C
zip=$(realpath "${1:?usage: zip_test.sh ZIP PICTURE WORK_FOLDER WINE_RUNNER}")
picture=$(realpath "${2:?}")
work=$(mkdir -p "${3:?}" && realpath "$3")
wine_run=$(realpath "${4:?}")
# Wine's prefix is the test's own (WORK_FOLDER/wineprefix) unless the caller
# names one: the decoder is registered in it.
export KELP_WINE_BUILD_DIR=${KELP_WINE_BUILD_DIR:-$work}

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

rm -rf "$work/unpacked" "$work/out"
mkdir -p "$work/unpacked" "$work/out"
step "unzip $(basename "$zip")"
(cd "$work/unpacked" && unzip -q "$zip")
folder="$work/unpacked/$(basename "$zip" .zip)"
[ -d "$folder" ] || fail "the zip holds no folder $(basename "$folder")"
listed=$(cd "$folder" && find . -mindepth 1 | sed 's|^\./||' | sort | tr '\n' ' ')
top=$(cd "$folder" && find . -mindepth 1 -maxdepth 1 | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$top" = "LICENSE.txt NOTICES.txt README.txt kelp-wic.dll kelp.dll kelp.exe source " ] || fail "the folder holds: $top"
for text in README LICENSE NOTICES; do
  grep -q $'\r$' "$folder/$text.txt" || fail "$text.txt has no Windows line ends"
done

# The zip's name says the width of every program file in it.
case "$(basename "$zip")" in
  *-win64.zip) machine="x86-64" format="PE32+" ;;
  *-win32.zip) machine="Intel 80386" format="PE32" ;;
  *) fail "the zip's name $(basename "$zip") says no width" ;;
esac
for binary in kelp.exe kelp.dll kelp-wic.dll; do
  described=$(file -b "$folder/$binary")
  grep -q "^$format .*$machine" <<<"$described" || fail "$binary is $described"
  echo "$binary: $described"
done

# libexif (LGPL-2.1) is linked into kelp.exe: its source package and kelp's
# own source come with it, both whole, and the notices name every library.
step "source/"
ls "$folder/source"
(cd "$work" && rm -rf libexif-unpacked && dpkg-source -x "$folder"/source/libexif_*.dsc libexif-unpacked >/dev/null 2>&1) ||
  fail "libexif's source package does not unpack"
[ -f "$work/libexif-unpacked/libexif/exif-data.c" ] || fail "libexif's source holds no libexif/exif-data.c"
kelp_source=$(ls "$folder"/source/kelp-*-source.tar.gz) || fail "no kelp source archive"
archived=$(tar -tzf "$kelp_source")
for file in tools/mingw-libraries.sh CMakePresets.json host/output/exif_block.cpp; do
  grep -qx "kelp-[^/]*-source/$file" <<<"$archived" || fail "kelp's source archive lacks $file"
done
for library in zlib libdeflate libpng libjpeg-turbo libtiff libexif; do
  grep -q "^$library (Debian's source package" "$folder/NOTICES.txt" || fail "NOTICES.txt has no licence of $library"
done
grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$folder/NOTICES.txt" || fail "NOTICES.txt lacks the LGPL's text"
# (The sentence the IJG asks for may be wrapped over lines.)
joined=$(tr -d '\r' <"$folder/NOTICES.txt" | tr -s '\n ' '  ')
grep -q "based in part on the work of the Independent JPEG Group" <<<"$joined" || fail "NOTICES.txt lacks the IJG's sentence"

cd "$folder"
step "kelp.exe --version"
version=$("$wine_run" kelp.exe --version 2>&1 | tr -d '\r') || fail "kelp.exe --version: $version"
echo "$version"
# The plug-in beside it, the zip's own, not one found elsewhere.
grep -qiF "$(windows_path "$folder")\\kelp.dll" <<<"$version" || fail "kelp.exe did not load the kelp.dll beside it"

step "kelp.exe convert $(basename "$picture")"
output="$work/out/picture.png"
"$wine_run" kelp.exe convert "$(windows_path "$picture")" -o "$(windows_path "$output")" --quiet ||
  fail "kelp.exe convert failed"
described=$(file -b "$output")
echo "$described"
grep -q "PNG image data, 3072 x 2048" <<<"$described" || fail "the output is $described"
listed_after=$(find . -mindepth 1 | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$listed_after" = "$listed" ] || fail "the run left files in the program's folder: $listed_after"
# The WIC decoder as README.txt says to register it, and the keys gone after
# unregistering.
step "regsvr32 kelp-wic.dll"
clsid='HKLM\Software\Classes\CLSID\{7FACFC3C-EE5F-4638-B4E6-C062B19AB077}\InprocServer32'
"$wine_run" regsvr32 /s kelp-wic.dll || fail "regsvr32 kelp-wic.dll failed"
registered=$("$wine_run" reg query "$clsid" 2>&1 | tr -d '\r') || fail "no decoder class after regsvr32: $registered"
echo "$registered"
grep -qiF "$(windows_path "$folder")\kelp-wic.dll" <<<"$registered" || fail "the class names another DLL"
thumbnail=$("$wine_run" reg query 'HKLM\Software\Classes\.pcd\ShellEx\{e357fccd-a995-4576-b01f-234630154e96}' 2>&1 | tr -d '\r') ||
  fail "no thumbnail provider for .pcd: $thumbnail"
step "regsvr32 /u kelp-wic.dll"
"$wine_run" regsvr32 /u /s kelp-wic.dll || fail "regsvr32 /u kelp-wic.dll failed"
if "$wine_run" reg query "$clsid" >/dev/null 2>&1; then fail "the decoder class is left after regsvr32 /u"; fi
if "$wine_run" reg query 'HKLM\Software\Classes\.pcd' >/dev/null 2>&1; then fail ".pcd's key is left after regsvr32 /u"; fi
listed_after=$(find . -mindepth 1 | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$listed_after" = "$listed" ] || fail "registering left files in the program's folder: $listed_after"
echo "zip test: passed"
