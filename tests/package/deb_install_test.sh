#!/usr/bin/env bash
# The .deb as a Debian user meets it: installed with apt-get into a fresh
# minimal Debian 12 (a debootstrap chroot of this machine's architecture),
# used (the version, a picture's information, the desktop thumbnailer's
# command as a file manager fills it in, the manual page, bash completion of
# `kelp con<TAB>` in an interactive bash on a terminal), then removed with
# apt-get, leaving no file behind. A package of the machine's own
# architecture (amd64) installs with no foreign architecture added, as the
# README promises; an i386 package takes i386 as a foreign one, as the
# README tells a user of a 64-bit system to do.
#   tests/package/deb_install_test.sh DEB PICTURE.pcd WORK_FOLDER
# Needs root (debootstrap, chroot, mounts) and a Debian mirror: the one apt
# uses here, or KELP_DEBIAN_MIRROR.
set -euo pipefail
deb=$(realpath "${1:?usage: deb_install_test.sh DEB PICTURE WORK_FOLDER}")
picture=$(realpath "${2:?}")
work=$(mkdir -p "${3:?}" && realpath "$3")
root="$work/root"
source "$(dirname "$0")/debian_root.sh"

# Every file and folder outside the package manager's own state and caches.
file_list() {
  in_root find / -xdev \( -path /proc -o -path /dev -o -path /sys -o -path /run -o -path /tmp \
    -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log \) -prune -o -print | sort
}

architecture=$(dpkg --print-architecture)
package_architecture=$(dpkg-deb -f "$deb" Architecture)
make_debian_root "$root" "$work"
foreign_architectures() { in_root dpkg --print-foreign-architectures | tr '\n' ' '; }
native_package() { [ "$package_architecture" = "$architecture" ] || [ "$package_architecture" = all ]; }
if native_package && [ -n "$(foreign_architectures)" ]; then
  fail "the fresh Debian has foreign architectures: $(foreign_architectures)"
fi
if ! native_package; then in_root dpkg --add-architecture "$package_architecture"; fi
foreign=$(foreign_architectures)
echo "foreign architectures: ${foreign:-none}"
# man, as a user who reads manual pages has it; apt-get update once.
in_root apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get update"; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends man-db \
  >>"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; fail "installing man-db"; }
file_list >"$work/before.txt"

step "apt-get install ./$(basename "$deb")"
cp "$deb" "$picture" "$root/tmp/"
in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./$(basename "$deb")" \
  >>"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; fail "apt-get install"; }
in_root dpkg-query -L kelp >"$work/package-files.txt"
if native_package; then
  [ -z "$(foreign_architectures)" ] || fail "installing added foreign architectures: $(foreign_architectures)"
  foreign_packages=$(in_root dpkg-query -W -f='${Package}:${Architecture}\n' | grep -Ev ":($architecture|all)$" || true)
  [ -z "$foreign_packages" ] || fail "packages of another architecture are installed: $foreign_packages"
  echo "installed with no foreign architecture"
fi

step "kelp --version"
version=$(in_root kelp --version) || fail "kelp --version: $version"
echo "$version"
expected_version=$(dpkg-deb -f "$deb" Version)
grep -q "$expected_version" <<<"$version" || fail "kelp --version does not name $expected_version"
grep -q "/usr/bin/../lib/kelp/kelp.so" <<<"$version" || fail "kelp --version does not name the installed plug-in"

step "kelp info $(basename "$picture")"
info=$(in_root kelp info "/tmp/$(basename "$picture")") || fail "kelp info: $info"
echo "$info"
grep -q "3072x2048" <<<"$info" || fail "kelp info does not give the picture's 16Base size"

step "the plug-in, the thumbnailer and the header"
case "$package_architecture" in
  amd64) elf="ELF 64-bit LSB shared object, x86-64" ;;
  i386) elf="ELF 32-bit LSB shared object, Intel 80386" ;;
  *) fail "no plug-in type known for $package_architecture" ;;
esac
plugin_type=$(file -b "$root/usr/lib/kelp/kelp.so")
grep -q "^$elf" <<<"$plugin_type" || fail "/usr/lib/kelp/kelp.so is $plugin_type"
[ -f "$root/usr/include/kelp/host.h" ] || fail "no /usr/include/kelp/host.h"
# The Exec line filled in as a file manager does: %i the picture, %o the
# thumbnail, %s its size.
entry=/usr/share/thumbnailers/kelp.thumbnailer
exec_line=$(sed -n 's/^Exec=//p' "$root$entry")
[ -n "$exec_line" ] || fail "$entry has no Exec line"
command_line=${exec_line//%i/\/tmp\/$(basename "$picture")}
command_line=${command_line//%o/\/tmp\/thumbnail.png}
command_line=${command_line//%s/256}
in_root sh -c "$command_line" || fail "the thumbnailer's command failed: $command_line"
thumbnail=$(file -b "$root/tmp/thumbnail.png")
echo "$command_line: $thumbnail"
grep -q "PNG image data, 256 x " <<<"$thumbnail" || fail "the thumbnail is $thumbnail"

step "man -w kelp"
page=$(in_root man -w kelp) || fail "man -w kelp found no page"
echo "$page"
[ "$page" = /usr/share/man/man1/kelp.1.gz ] || fail "the page is at $page"
rendered=$(in_root env MANWIDTH=80 man -P cat kelp 2>&1) || fail "man kelp: $rendered"
for heading in NAME SYNOPSIS COMMANDS OPTIONS "EXIT STATUS"; do
  grep -q "^$heading" <<<"$rendered" || fail "the page has no $heading section"
done

step "kelp con<TAB> in an interactive bash"
completion=/usr/share/bash-completion/completions/kelp
[ -f "$root$completion" ] || fail "no completion file at $completion"
# Typed ahead into bash on a terminal: source the file, type "kelp con", TAB,
# then go to the line's start (Ctrl-A) and make it an echo of what TAB made.
typed=$(printf 'source %s\nkelp con\t\001echo \nexit\n' "$completion" |
  in_root script -qec "env HISTFILE=/dev/null bash --norc --noprofile -i" /dev/null | tr -d '\r')
grep -qx "kelp convert" <<<"$typed" || { echo "$typed"; fail "kelp con<TAB> did not become kelp convert"; }
echo "kelp con<TAB> -> kelp convert"

step "apt-get remove kelp"
in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq kelp >>"$work/apt.log" 2>&1 ||
  { tail -n 20 "$work/apt.log"; fail "apt-get remove"; }
status=$(in_root dpkg-query -W -f='${db:Status-Status}' kelp 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "kelp is left as '$status'"
while read -r path; do
  [ -d "$root$path" ] && continue  # folders such as /usr/bin that others share
  [ -e "$root$path" ] || [ -L "$root$path" ] && fail "$path is left behind"
done <"$work/package-files.txt"
# What apt pulled in for kelp goes with autoremove; what is left that was
# not there before belongs to packages still installed (apt keeps the
# foreign architecture's C library), none of it to no package.
in_root env DEBIAN_FRONTEND=noninteractive apt-get autoremove -y -qq >>"$work/apt.log" 2>&1 ||
  { tail -n 20 "$work/apt.log"; fail "apt-get autoremove"; }
file_list >"$work/after.txt"
mapfile -t installed < <(in_root dpkg-query -W -f='${db:Status-Status} ${binary:Package}\n' | awk '$1 == "installed" {print $2}')
# dpkg names some files by /lib and /bin, which are links into /usr here.
in_root dpkg-query -L "${installed[@]}" | sed -E 'p; s#^/(bin|sbin|lib|lib32|lib64|libx32)/#/usr/\1/#' |
  sort -u >"$work/owned.txt"
comm -13 "$work/before.txt" "$work/after.txt" >"$work/new.txt"
unowned=$(comm -23 "$work/new.txt" "$work/owned.txt")
[ -z "$unowned" ] || fail "left behind, owned by no package: $unowned"
comm -23 "$work/before.txt" "$work/after.txt" | grep . && fail "files of the system before the install are gone"
echo "nothing left behind"

unmount_root
rm -rf --one-file-system "$root"
echo "deb install test: passed"
