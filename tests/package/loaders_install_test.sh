#!/usr/bin/env bash
# The amd64 image loader packages as a Debian user meets them: installed with
# apt-get, beside kelp, into a fresh minimal Debian 12 with no foreign
# architecture; 16Base pictures (an upright one, a turned one and the
# third-party sample when /work/shared/samples is there) opened through
# gdk-pixbuf's API, gdk-pixbuf-thumbnailer, Qt 5's and Qt 6's QImageReader
# and Pillow, with the installed `kelp convert`'s pixels (loaders_check.py);
# gdk-pixbuf's loaders cache refreshed by dpkg's trigger; then the packages
# removed and their registrations gone.
#   tests/package/loaders_install_test.sh PCDWRITE WORK_FOLDER DEB...
# Needs root (debootstrap, chroot, mounts) and a Debian mirror: the one apt
# uses here, or KELP_DEBIAN_MIRROR.
set -euo pipefail
pcdwrite=$(realpath "${1:?usage: loaders_install_test.sh PCDWRITE WORK_FOLDER DEB...}")
work=$(mkdir -p "${2:?}" && realpath "$2")
shift 2
debs=()
for deb in "$@"; do debs+=("$(realpath "$deb")"); done
[ "${#debs[@]}" -gt 1 ] || { echo "FAIL: kelp's .deb and the loaders' are needed" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
samples=$(realpath -m "$here/../../../shared/samples")
root="$work/root"
source "$here/debian_root.sh"

samples_mount="$root/mnt/samples"
unmount_all() {
  if [ -n "$debian_root" ] && mountpoint -q "$samples_mount"; then umount "$samples_mount"; fi
  unmount_root
}
trap unmount_all EXIT

make_debian_root "$root" "$work"
foreign=$(in_root dpkg --print-foreign-architectures | tr '\n' ' ')
[ -z "$foreign" ] || fail "the fresh Debian has foreign architectures: $foreign"
# What a user of these programs has: gdk-pixbuf through python3-gi, its
# thumbnailer, PyQt 5 and 6, numpy.
readers=(python3-gi gir1.2-gdkpixbuf-2.0 libgdk-pixbuf2.0-bin python3-pyqt5 python3-pyqt6 python3-numpy)
in_root apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get update"; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${readers[@]}" \
  >>"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; fail "installing ${readers[*]}"; }

pictures=(/tmp/upright-16base.pcd /tmp/turned-16base.pcd)
"$pcdwrite" "$root/tmp/upright-16base.pcd" --levels 16base --pattern patches --scan >/dev/null
"$pcdwrite" "$root/tmp/turned-16base.pcd" --levels 16base --orientation 3 --pattern edges >/dev/null
if [ -f "$samples/hopper.pcd" ]; then
  # Read where it lies: the folder is mounted into the chroot, read-only.
  mkdir -p "$samples_mount"
  mount --bind "$samples" "$samples_mount"
  mount -o remount,bind,ro "$samples_mount"
  pictures+=(/mnt/samples/hopper.pcd)
else
  echo "the third-party sample is absent ($samples): its case is skipped"
fi
cp "$here/loaders_check.py" "$root/tmp/"

names=()
for deb in "${debs[@]}"; do
  cp "$deb" "$root/tmp/"
  names+=("./$(basename "$deb")")
done
step "apt-get install ${names[*]}"
in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ${names[*]}" \
  >>"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; fail "apt-get install"; }
foreign=$(in_root dpkg --print-foreign-architectures | tr '\n' ' ')
[ -z "$foreign" ] || fail "installing added foreign architectures: $foreign"
loader_packages=()
for deb in "${debs[@]}"; do
  package=$(dpkg-deb -f "$deb" Package)
  [ "$package" = kelp ] || loader_packages+=("$package")
done

loaders=/usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0
qt_plugins=(/usr/lib/x86_64-linux-gnu/qt5/plugins/imageformats/kelp_qt5.so
            /usr/lib/x86_64-linux-gnu/qt6/plugins/imageformats/kelp_qt6.so)
step "gdk-pixbuf's loaders cache, as dpkg's trigger left it"
grep -q '"image/x-photo-cd"' "$root$loaders/loaders.cache" || fail "loaders.cache names no Photo CD loader"
grep -F "$loaders/loaders/libpixbufloader-photo-cd.so" "$root$loaders/loaders.cache" || fail "loaders.cache names no kelp loader"
for plugin in "${qt_plugins[@]}"; do [ -f "$root$plugin" ] || fail "no $plugin"; done

step "the pictures through gdk-pixbuf, its thumbnailer, Qt and Pillow"
in_root env QT_QPA_PLATFORM=offscreen python3 -u /tmp/loaders_check.py installed "${pictures[@]}" ||
  fail "a loader does not give the program's pixels"

in_root dpkg-query -L "${loader_packages[@]}" >"$work/package-files.txt"
step "apt-get remove ${loader_packages[*]}"
in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "${loader_packages[@]}" >>"$work/apt.log" 2>&1 ||
  { tail -n 20 "$work/apt.log"; fail "apt-get remove"; }
while read -r path; do
  [ -d "$root$path" ] && [ -n "$(ls -A "$root$path")" ] && continue  # folders others share
  [ -e "$root$path" ] || [ -L "$root$path" ] && fail "$path is left behind"
done <"$work/package-files.txt"
echo "no file of the loaders' packages is left behind"
if grep -q 'photo-cd' "$root$loaders/loaders.cache"; then fail "loaders.cache still names the Photo CD loader"; fi
echo "loaders.cache no longer names the Photo CD loader"
for plugin in "${qt_plugins[@]}"; do
  [ ! -e "$root$plugin" ] || fail "$plugin is left behind"
  echo "$plugin is gone"
done
in_root env QT_QPA_PLATFORM=offscreen python3 -u /tmp/loaders_check.py removed "${pictures[@]}" ||
  fail "a program still opens Photo CD pictures after the removal"

unmount_all
rm -rf --one-file-system "$root"
echo "loaders install test: passed"
