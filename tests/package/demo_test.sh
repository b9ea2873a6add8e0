#!/usr/bin/env bash
# The README's first command as a new user meets it: a fresh clone of the
# committed sources in a fresh minimal Debian 12 (a debootstrap chroot, root
# as on a new machine), `./run demo` run there. It must install only what
# building and running kelp needs, from Debian's mirror alone: no browser, no
# Wine, no Node.js or npm, no valgrind, no clang, no foreign architecture; and
# it must convert its sample picture.
#   tests/package/demo_test.sh REPOSITORY WORK_FOLDER
# Needs root (debootstrap, chroot, mounts) and a Debian mirror: the one apt
# uses here, or KELP_DEBIAN_MIRROR.
set -euo pipefail
repository=$(realpath "${1:?usage: demo_test.sh REPOSITORY WORK_FOLDER}")
work=$(mkdir -p "${2:?}" && realpath "$2")
root="$work/root"
source "$(dirname "$0")/debian_root.sh"

# name:architecture of every package installed.
installed_packages() {
  in_root dpkg-query -W -f='${db:Status-Status} ${Package}:${Architecture}\n' | awk '$1 == "installed" {print $2}' | sort
}

make_debian_root "$root" "$work"
installed_packages >"$work/before.txt"
step "git clone $(git -C "$repository" rev-parse --short HEAD) into the fresh Debian"
git -c advice.detachedHead=false clone -q --no-local "$repository" "$root/root/kelp"

step "./run demo"
in_root sh -c 'cd /root/kelp && ./run demo' >"$work/demo.log" 2>&1 || { tail -n 30 "$work/demo.log"; fail "./run demo"; }
sed -n '/^== kelp info/,$p' "$work/demo.log"
grep -qx "1 converted" "$work/demo.log" || fail "./run demo converted no picture"
png=$(grep -x '/root/kelp/build/[^ ]*\.png' "$work/demo.log" | tail -n 1)
[ -n "$png" ] || fail "./run demo named no PNG"
described=$(file -b "$root$png")
echo "$png: $described"
grep -q "PNG image data, 3072 x 2048" <<<"$described" || fail "the demo's picture is $described"

installed_packages >"$work/after.txt"
comm -13 "$work/before.txt" "$work/after.txt" >"$work/added.txt"
echo "./run demo installed $(wc -l <"$work/added.txt") packages (the fresh Debian had $(wc -l <"$work/before.txt"))"
# Names of what only the tests need, as Debian calls them.
test_only=$(grep -E '^(chromium|wine|libwine|nodejs|npm|node-|valgrind|clang|llvm|libclang|mingw|g\+\+-mingw|gcc-mingw|googletest|libbenchmark)' \
  "$work/added.txt" || true)
[ -z "$test_only" ] || fail "./run demo installed what only the tests need: $(echo $test_only)"
foreign=$(grep -Ev ":($(dpkg --print-architecture)|all)$" "$work/added.txt" || true)
[ -z "$foreign" ] || fail "./run demo installed packages of another architecture: $(echo $foreign)"
[ -z "$(in_root dpkg --print-foreign-architectures)" ] || fail "./run demo added a foreign architecture"
[ ! -e "$root/root/kelp/tests/browser/node_modules" ] || fail "./run demo installed npm packages"

unmount_root
rm -rf --one-file-system "$root"
echo "demo test: passed"
