# A fresh minimal Debian 12 in a folder, for the tests that install into one
# as a user's new machine would be (sourced by deb_install_test.sh and
# demo_test.sh). Needs root (debootstrap, chroot, mounts) and a Debian
# mirror: the one apt uses here, or KELP_DEBIAN_MIRROR.
#   make_debian_root ROOT WORK   debootstrap, then /proc and /dev/pts mounted
#   in_root COMMAND...           run in it with a clean environment
#   unmount_root                 what make_debian_root mounted (also at exit)

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

# The Debian mirror apt is set up with (deb822 URIs: or one-line deb form).
debian_mirror() {
  if [ -n "${KELP_DEBIAN_MIRROR:-}" ]; then echo "$KELP_DEBIAN_MIRROR"; return; fi
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    if [ -f "$file" ]; then cat "$file"; fi
  done |
    awk '/^URIs:/ {print $2} /^deb / {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; break}}' |
    { grep -E '/debian/?$' || true; } | head -n 1
}

debian_root=
in_root() {
  chroot "$debian_root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=dumb LANG=C.UTF-8 "$@"
}

unmount_root() {
  [ -n "$debian_root" ] || return 0
  local mounted
  for mounted in "$debian_root/dev/pts" "$debian_root/proc"; do
    if mountpoint -q "$mounted"; then umount "$mounted"; fi
  done
}
trap unmount_root EXIT

make_debian_root() {  # make_debian_root ROOT WORK
  debian_root=$1
  local work=$2 architecture mirror
  [ "$(id -u)" -eq 0 ] || fail "needs root for debootstrap and chroot"
  command -v debootstrap >/dev/null || fail "debootstrap is missing (tools/setup-deps.sh --packaging)"
  architecture=$(dpkg --print-architecture)
  mirror=$(debian_mirror)
  [ -n "$mirror" ] || fail "no Debian mirror in /etc/apt/sources.list*; set KELP_DEBIAN_MIRROR"
  step "debootstrap bookworm ($architecture) from $mirror"
  unmount_root
  rm -rf --one-file-system "$debian_root"
  mkdir -p "$work/debootstrap-cache"
  debootstrap --variant=minbase --arch="$architecture" --cache-dir="$work/debootstrap-cache" \
    bookworm "$debian_root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log"; fail "debootstrap"; }
  mount -t proc proc "$debian_root/proc"
  mount --bind /dev/pts "$debian_root/dev/pts"
}
