#!/bin/bash
# SPDX-License-Identifier: MIT
# Checks the release files that release/build-release.sh made in this
# checkout, with no need of root:
#  - each .deb: its architecture is the one its name says, it depends on
#    libc6, lintian gives it no tag at all, and the one for this machine's
#    architecture, unpacked, prints the sample's report under both names and
#    its tolvarin-table the sample's row (installed with dpkg -i, run and
#    removed by --install, below);
#  - the .zip holds, in one folder, exactly the programs, the page, the
#    sample, the batch file, README.txt and LICENSE.txt, the text files in
#    CR LF, and its page is the release's;
#  - the page holds its module, script and style, and names no URL;
#  - the web .zip holds, in one folder, exactly the page for a web host
#    (index.html: the release's page with its manifest, icons and worker
#    allowed, and nothing else added but their script), its manifest (whose
#    addresses stay in its folder, whose icons are there in their sizes),
#    the icons and the service worker that keeps all of them;
#  - each static tarball holds the programs, their manual pages, README.md,
#    LICENSE and musl's notice, and its programs print the sample's report
#    and row;
#  - a second clone of the commit, at another path, under another umask,
#    time zone and locale, gives the same files byte for byte, and so does
#    the release tarball (made twice alike), unpacked with no .git and no
#    SOURCE_DATE_EPOCH, whose release suite passes too (the clone and the
#    tarball are built side by side); and the source tarball that
#    build-release.sh made is the second clone's, byte for byte.
#
#   bash release/check-release.sh             # as any user
#   bash release/check-release.sh --install   # as root: only the .deb for this
#                                             # machine, installed, run, removed
set -euo pipefail
cd "$(dirname "$0")/.."
source cmake/legs.sh

jobs=$(nproc 2>/dev/null || echo 2)
work=$(mktemp -d /tmp/tolvarin-check-release.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-release: $*"; exit 1; }

files=()
for leg in $(legs_that release); do
  [ -z "$(leg_missing "$leg")" ] || fail "the $leg leg's tools are missing: $(leg_install_line "$leg")"
  made=$(leg_release_files "$leg") || fail "run release/build-release.sh first"
  mapfile -t -O ${#files[@]} files <<<"$made"
done
sha256sum "${files[@]}" >"$work/release.sha256"

# PROGRAM...: runs the command on the sample; it must print the sample's
# report and exit with 1.
prints_the_report() {
  local status
  set +e
  "$@" examples/sample.dat | cmp - examples/sample.report
  status=("${PIPESTATUS[@]}")
  set -e
  [ "${status[0]}" = 1 ] && [ "${status[1]}" = 0 ]
}

# PROGRAM...: runs tolvarin-table on the sample; it must print the header and
# the sample's one row, a report, and exit with 0.
prints_the_row() {
  local table
  table=$("$@" examples/sample.dat 2>/dev/null) || return 1
  [ "$(wc -l <<<"$table")" = 2 ] && grep -q '^report .* examples/sample\.dat$' <<<"$table"
}

host_arch=$(dpkg --print-architecture)

# --install, the one check that needs root: the .deb for this machine,
# installed with dpkg -i, its programs run, and removed.
if [ "${1:-}" = --install ]; then
  [ "$(id -u)" = 0 ] || fail "--install needs root (dpkg -i)"
  deb=$(printf '%s\n' "${files[@]}" | grep "_${host_arch}\.deb$") || fail "no .deb for $host_arch"
  dpkg -i "$deb"
  for command in /usr/bin/Tolvarin /usr/bin/tolvarin; do
    prints_the_report "$command" ||
      { dpkg -r tolvarin; fail "the installed $command did not print the sample's report"; }
  done
  prints_the_row /usr/bin/tolvarin-table ||
    { dpkg -r tolvarin; fail "the installed tolvarin-table did not print the sample's row"; }
  dpkg -r tolvarin
  echo "check-release: $deb installs, its programs print the report and the row, and it is removed"
  exit 0
fi

for file in "${files[@]}"; do
  case $file in
  *.deb)
    arch=${file##*_} arch=${arch%.deb}
    dpkg-deb -I "$file"
    dpkg-deb -c "$file"
    [ "$(dpkg-deb -f "$file" Architecture)" = "$arch" ] || fail "$file is not an $arch package"
    dpkg-deb -f "$file" Depends | grep -q '^libc6 ' || fail "$file has no Depends on libc6"
    # As root lintian's only words are a warning about running as root.
    lintian_output=$(lintian -I --fail-on error,warning,info "$file" 2>&1) ||
      { echo "$lintian_output"; fail "lintian failed on $file"; }
    lintian_output=$(grep -v '^running with root privileges is not recommended!$' \
      <<<"$lintian_output" || true)
    [ -z "$lintian_output" ] || { echo "$lintian_output"; fail "lintian has tags for $file"; }
    echo "lintian: no tags for $file"
    [ "$arch" = "$host_arch" ] || continue
    dpkg-deb -x "$file" "$work/deb"
    for command in Tolvarin tolvarin; do
      prints_the_report "$work/deb/usr/bin/$command" ||
        fail "$command from $file did not print the sample's report"
    done
    prints_the_row "$work/deb/usr/bin/tolvarin-table" ||
      fail "tolvarin-table from $file did not print the sample's row"
    [ -e "$work/deb/usr/share/man/man1/tolvarin-table.1.gz" ] ||
      fail "$file has no manual page for tolvarin-table"
    echo "deb: $file unpacks and its program prints the report"
    ;;
  *-web.zip)
    page=$(printf '%s\n' "${files[@]}" | grep '\.html$' || true)
    python3 - "$file" "$page" <<'PYTHON'
import json, os, re, struct, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
names = archive.namelist()
print("web zip:", names)
top = os.path.basename(sys.argv[1])[:-len(".zip")] + "/"
wanted = ("index.html", "manifest.webmanifest", "sw.js", "icon-192.png", "icon-512.png",
          "icon-maskable-512.png")
if sorted(names) != sorted(top + name for name in wanted):
    sys.exit("check-release: the web zip does not hold exactly %s in %s" % (", ".join(wanted), top))
def fail(text):
    sys.exit("check-release: the web zip's " + text)
hosted = archive.read(top + "index.html").decode("utf-8")
single = open(sys.argv[2], encoding="utf-8").read() if sys.argv[2] else ""
policy = lambda text: re.search(r'http-equiv="Content-Security-Policy" content="([^"]*)"', text).group(1)
added = "manifest-src 'self'; worker-src 'self'; img-src 'self'; "
unhashed = lambda text: re.sub(r"'sha256-[^']*'", "", text)
if unhashed(policy(hosted)) != unhashed(policy(single)).replace("default-src 'none'; ", "default-src 'none'; " + added):
    fail("index.html's policy is not the page's with " + added)
script = lambda text: re.search(r"<script>(.*)</script>", text, re.S).group(1)
if not script(hosted).startswith(script(single)) or "://" in hosted:
    fail("index.html is not the release's page with the web host's part of the script")
manifest = json.loads(archive.read(top + "manifest.webmanifest"))
if manifest.get("start_url") != "./" or manifest.get("scope") != "./":
    fail("manifest's start_url and scope are not its own folder")
for icon in manifest["icons"]:
    png = archive.read(top + icon["src"])
    if png[1:4] != b"PNG" or "%dx%d" % struct.unpack(">II", png[16:24]) != icon["sizes"]:
        fail("icon %s is not a PNG of %s" % (icon["src"], icon["sizes"]))
worker = archive.read(top + "sw.js").decode("utf-8")
kept = json.loads(re.search(r"const FILES = (\[.*\]);", worker).group(1))
if sorted(kept) != sorted(name for name in wanted if name != "sw.js"):
    fail("service worker keeps %s" % kept)
print("web zip: the page for a web host, its manifest, icons and worker, in one folder")
PYTHON
    ;;
  *.zip)
    page=$(printf '%s\n' "${files[@]}" | grep '\.html$' || true)
    python3 - "$file" "$page" <<'PYTHON'
import os, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
names = archive.namelist()
print("zip:", names)
top = os.path.basename(sys.argv[1])[:-len(".zip")] + "/"
wanted = ("Tolvarin.exe", "Show levels.exe", "tolvarin-table.exe", "Tolvarin.html", "sample.dat",
          "levels.bat", "README.txt", "LICENSE.txt")
if sorted(names) != sorted(top + name for name in wanted):
    sys.exit("check-release: the zip does not hold exactly %s in %s" % (", ".join(wanted), top))
for name in ("README.txt", "LICENSE.txt", "levels.bat"):
    text = archive.read(top + name)
    if text.count(b"\n") != text.count(b"\r\n") or text.count(b"\r") != text.count(b"\r\n"):
        sys.exit("check-release: %s in the zip has line ends other than CR LF" % name)
if not sys.argv[2] or archive.read(top + "Tolvarin.html") != open(sys.argv[2], "rb").read():
    sys.exit("check-release: the zip's Tolvarin.html is not the release's page")
if not archive.read(top + "README.txt").startswith(b"\xef\xbb\xbf"):
    sys.exit("check-release: README.txt in the zip has no UTF-8 byte-order mark")
print("zip: the files in one folder; README.txt, LICENSE.txt and levels.bat in CR LF")
PYTHON
    ;;
  *.html)
    grep -q '<meta http-equiv="Content-Security-Policy" content="default-src' "$file" ||
      fail "$file has no Content-Security-Policy"
    ! grep -q '://' "$file" || fail "$file names a URL"
    echo "page: $file"
    ;;
  *-linux-*.tar.gz)
    top=$(basename "$file" .tar.gz)
    cpu=${top##*-linux-}
    listing=$(tar -tzf "$file")
    for member in bin/tolvarin bin/Tolvarin share/man/man1/tolvarin.1.gz bin/tolvarin-table \
        share/man/man1/tolvarin-table.1.gz share/doc/tolvarin/README.md share/doc/tolvarin/LICENSE \
        share/doc/tolvarin/musl-copyright; do
      grep -qx "$top/$member" <<<"$listing" || fail "$file lacks $member"
    done
    mkdir -p "$work/static"
    tar -xzf "$file" -C "$work/static"
    launcher=()
    [ "$cpu" = "$(uname -m)" ] || launcher=("qemu-$cpu")
    prints_the_report "${launcher[@]}" "$work/static/$top/bin/tolvarin" ||
      fail "the static $cpu program from $file did not print the sample's report"
    prints_the_row "${launcher[@]}" "$work/static/$top/bin/tolvarin-table" ||
      fail "the static $cpu tolvarin-table from $file did not print the sample's row"
    echo "static tarball: $file holds what it must, and its program runs"
    ;;
  esac
done

# A second clone of the commit, at another path, under umask 077, another
# time zone and the C locale, without SOURCE_DATE_EPOCH; built beside the
# tarball's tree below.
git clone -q . "$work/clone"
(cd "$work/clone" && umask 077 && env -u SOURCE_DATE_EPOCH LC_ALL=C TZ=America/New_York \
  bash release/build-release.sh) >"$work/clone.sha256" 2>"$work/clone.log" &
clone_pid=$!

# The release tarball: the same bytes when made twice; unpacked, with no .git
# and no SOURCE_DATE_EPOCH, its release files are the clone's and its
# release build's suite passes.
cmake --preset release >/dev/null
rm -f build-release/tolvarin-[0-9]*.tar.gz
cmake --build --preset release --target dist >/dev/null
tarball=$(compgen -G "build-release/tolvarin-[0-9]*.tar.gz")
cp "$tarball" "$work/dist-first.tar.gz"
cmake --build --preset release --target dist >/dev/null
cmp "$work/dist-first.tar.gz" "$tarball" || fail "the release tarball differs when made again"
mkdir "$work/tarball"
tar -xzf "$tarball" -C "$work/tarball"
(cd "$work/tarball"/tolvarin-* && [ ! -e .git ] &&
  env -u SOURCE_DATE_EPOCH bash release/build-release.sh >"$work/tarball.sha256" &&
  ctest --preset release -j "$jobs")

wait "$clone_pid" || { cat "$work/clone.log"; fail "the second clone's release build failed"; }
# The clone's sums end with its source tarball's, which the tarball's tree,
# with no .git, cannot make.
source_tarball=$(basename "$tarball")
grep -v " build-release/$source_tarball\$" "$work/clone.sha256" >"$work/clone-files.sha256"
diff "$work/release.sha256" "$work/clone-files.sha256" || fail "the second clone's release files differ"
echo "reproducible: the second clone gave the same ${#files[@]} files"
cmp "$tarball" "$work/clone/build-release/$source_tarball" ||
  fail "the second clone's source tarball differs"
echo "source tarball: the second clone's is the same"
diff "$work/release.sha256" "$work/tarball.sha256" ||
  fail "the release tarball's files differ from the clone's"
echo "tarball: made twice alike; built without .git, its release files are the clone's"
echo "check-release: every release file checked"
