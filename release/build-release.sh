#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the release files from this checkout and prints their SHA-256 sums:
# for each leg that cmake/legs.txt says the release packs, where its tools
# are installed, it is configured, built and packed with cpack (where
# it makes packages), and
# the files of its "release" column are summed (a leg whose tools are
# missing is named on standard error, with its install line). In a git
# checkout it also makes the source tarball, tolvarin-VERSION.tar.gz in
# build-release/ (the release leg's `dist` target: every tracked file of the
# commit), whose sum comes last; the tarball's own tree, with no .git, says
# that it makes none.
#
# Every time in them is SOURCE_DATE_EPOCH where it is set, else the release
# commit's (from git in a clone, from the release tarball's cmake/release-time
# without one), so that two checkouts of one commit, or the commit's tarball,
# give the same bytes at any path, umask, time zone or locale.
# cpack runs under umask 022: it writes the .deb's outer archive members with
# the modes of files it makes itself, whatever the install rules say.
set -euo pipefail
cd "$(dirname "$0")/.."
source cmake/legs.sh

jobs=$(nproc 2>/dev/null || echo 2)
files=()
for leg in $(legs_that release); do
  missing=$(leg_missing "$leg")
  if [ -n "$missing" ]; then
    echo "build-release: no $missing; the $leg files left out; install with: $(leg_install_line "$leg")" >&2
    continue
  fi
  folder=$(leg_folder "$leg")
  cmake --preset "$leg" >/dev/null
  cmake --build --preset "$leg" -j "$jobs" >/dev/null
  # A leg that makes packages has cpack's configuration; the page's has none.
  if [ -e "$folder/CPackConfig.cmake" ]; then
    (cd "$folder" && rm -f tolvarin_*.deb tolvarin-*.tar.gz tolvarin-*.zip && umask 022 &&
      cpack >/dev/null)
  fi
  made=$(leg_release_files "$leg")
  mapfile -t -O ${#files[@]} files <<<"$made"
done
if [ -e .git ]; then
  cmake --preset release >/dev/null
  rm -f build-release/tolvarin-[0-9]*.tar.gz
  cmake --build --preset release --target dist >/dev/null
  files+=("$(compgen -G "build-release/tolvarin-[0-9]*.tar.gz")")
else
  echo "build-release: no source tarball: $PWD is no git checkout" >&2
fi
sha256sum "${files[@]}"
