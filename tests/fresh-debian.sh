#!/bin/bash
# SPDX-License-Identifier: MIT
# Tries the suite as a newcomer would, on a fresh Debian 12: makes a new
# bookworm root with mmdebstrap, clones this checkout's commit (HEAD; what is
# not committed is not in it) into it, and, as a user of its own who is not
# root and may use sudo, runs bash tests/run-all.sh first as it is (which
# must fail, as nothing is installed, and say last how to install the
# rest), then the README's test command, bash tests/run-all.sh --install,
# which installs through sudo and runs every leg; and says what passed.
# Needs root and mmdebstrap
# (apt-get update && apt-get install -y mmdebstrap). It leaves this machine as it was: the
# root is a folder of its own, its mounts live in a mount namespace of their
# own, and it installs nothing here.
#
#   bash tests/fresh-debian.sh [FOLDER]
#
# FOLDER (default: a new folder under /var/tmp) must not exist; it gets the
# root, in FOLDER/root, and the logs, FOLDER/mmdebstrap.log,
# FOLDER/uninstalled.log (the run before the install) and FOLDER/run-all.log,
# and is kept.
#
# From this machine the root takes only the apt sources (the same mirror,
# and apt's Check-Valid-Until setting, for a mirror that serves a snapshot)
# and, unless TOLVARIN_FRESH_HOST_CAS=no, the certificate authorities that
# this machine's network adds (/usr/local/share/ca-certificates), without
# which npm cannot reach its registry behind an intercepting proxy. Nothing
# else from here: no node, no python, no environment.
# TOLVARIN_FRESH_MIRROR replaces the apt sources (a sources file, or a
# mirror's URL).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

[ "$(id -u)" = 0 ] || { echo "fresh-debian: run as root (mmdebstrap and chroot need it)" >&2; exit 2; }
for tool in mmdebstrap:mmdebstrap git:git unshare:util-linux; do
  command -v "${tool%%:*}" >/dev/null ||
    { echo "fresh-debian: no ${tool%%:*}; install with: apt-get update && apt-get install -y ${tool#*:}" >&2; exit 2; }
done

folder=${1:-}
if [ -z "$folder" ]; then
  folder=$(mktemp -d /var/tmp/tolvarin-fresh-debian.XXXXXX)
else
  mkdir "$folder"
fi
folder=$(cd "$folder" && pwd)
root=$folder/root
user=newcomer

# The apt sources: this machine's Debian sources, or the ones given.
mirror=${TOLVARIN_FRESH_MIRROR:-}
if [ -z "$mirror" ]; then
  for file in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
    if [ -s "$file" ] && grep -q bookworm "$file"; then mirror=$file; break; fi
  done
fi
mirror_args=()
[ -z "$mirror" ] || mirror_args=("$mirror")
apt_options=()
if apt-config dump Acquire::Check-Valid-Until | grep -q '"false"'; then
  apt_options=(--aptopt='Acquire::Check-Valid-Until "false"')
fi
includes=ca-certificates,sudo
cas=()
if [ "${TOLVARIN_FRESH_HOST_CAS:-yes}" != no ]; then
  mapfile -t cas < <(find /usr/local/share/ca-certificates -name '*.crt' 2>/dev/null)
fi

started=$(date +%s)
echo "fresh-debian: a new Debian 12 root in $root (log: $folder/mmdebstrap.log)"
mmdebstrap --variant=debootstrap --include="$includes" "${apt_options[@]}" \
  bookworm "$root" "${mirror_args[@]}" >"$folder/mmdebstrap.log" 2>&1 ||
  { echo "fresh-debian: mmdebstrap failed; see $folder/mmdebstrap.log" >&2; tail -n 5 "$folder/mmdebstrap.log" >&2; exit 1; }

if [ ${#cas[@]} -gt 0 ]; then
  echo "fresh-debian: this network's certificate authorities: ${cas[*]}"
  cp "${cas[@]}" "$root/usr/local/share/ca-certificates/"
  chroot "$root" update-ca-certificates >/dev/null 2>&1
  # npm takes its own list unless told where the system's is.
  echo "cafile=/etc/ssl/certs/ca-certificates.crt" >"$root/etc/npmrc"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
chroot "$root" useradd --create-home --shell /bin/bash "$user"
# A contributor's sudo: any command, without a password (no one is there
# to type it).
echo "$user ALL=(ALL:ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
chmod 0440 "$root/etc/sudoers.d/$user"
git clone --quiet --no-hardlinks "$source_dir" "$root/home/$user/tolvarin"
chroot "$root" chown -R "$user:$user" "/home/$user/tolvarin"
commit=$(git -C "$source_dir" log -1 --format='%h %s')

# Everything in the root runs in a mount namespace of its own, with the
# kernel's file systems that chromium, Wine, qemu and the pty tests need.
# The root is made the namespace's own with pivot_root, not chroot: the
# kernel lets no chrooted process make a user namespace, which the static
# leg's empty-root test needs.
in_root() {
  unshare --mount --propagation private bash -c '
    root=$1; shift
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp" -o mode=1777
    mkdir -p "$root/.host"
    cd "$root"
    pivot_root . .host
    cd /
    umount -l /.host
    exec "$@"' in_root "$root" "$@"
}
clean_env=(env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM=dumb)

as_user() {
  in_root runuser -u "$user" -- "${clean_env[@]}" HOME=/home/$user USER=$user \
    bash -c "cd ~/tolvarin && $1"
}

echo "fresh-debian: bash tests/run-all.sh as $user, nothing installed (log: $folder/uninstalled.log)"
uninstalled_status=0
as_user "bash tests/run-all.sh" >"$folder/uninstalled.log" 2>&1 || uninstalled_status=$?
uninstalled_last=$(tail -n 1 "$folder/uninstalled.log")

echo "fresh-debian: bash tests/run-all.sh --install as $user (log: $folder/run-all.log)"
suite_status=0
as_user "bash tests/run-all.sh --install" >"$folder/run-all.log" 2>&1 || suite_status=$?
node_version=$(in_root node --version 2>/dev/null || echo none)

minutes=$((($(date +%s) - started + 59) / 60))
echo
echo "== Fresh Debian 12 =="
echo "commit:  $commit"
echo "root:    $root (node there: $node_version)"
uninstalled_ok=no
if [ "$uninstalled_status" != 0 ] && [[ $uninstalled_last == *"bash tests/run-all.sh --install"* ]]; then
  uninstalled_ok=yes
  echo "before the install: status $uninstalled_status, as it must; its last line: $uninstalled_last"
else
  echo "before the install: FAILED: status $uninstalled_status, last line: $uninstalled_last"
fi
echo "suite:   bash tests/run-all.sh --install as $user ended with status $suite_status; its summary:"
sed -n '/^== What ran ==$/,$p' "$folder/run-all.log" | sed 's/^/  /'
[ "$suite_status" = 0 ] || { echo "  the last lines of $folder/run-all.log:"; tail -n 5 "$folder/run-all.log" | sed 's/^/  /'; }
echo "time:    $minutes minutes in all"
[ "$uninstalled_ok" = yes ] && [ "$suite_status" = 0 ]
