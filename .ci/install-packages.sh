#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs, as root, what every leg of cmake/legs.txt needs, and what the
# benchmark needs (hyperfine, xxd): the one step of CI that needs root.
#
#   bash .ci/install-packages.sh             # all of them
#   bash .ci/install-packages.sh PACKAGE...  # those (as tests/run-all.sh --install)
#   bash .ci/install-packages.sh --missing   # those not installed, one a line
#
# --missing needs no root: it asks dpkg, and is what tests/run-all.sh
# --install runs as the user first, so that root installs only what lacks.
set -euo pipefail
cd "$(dirname "$0")/.."
source cmake/legs.sh

packages=(hyperfine xxd git)
for leg in $(legs_row); do
  mapfile -t -O ${#packages[@]} packages < <(leg_packages "$leg")
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)

# --missing: each package not installed and configured, one a line; a name
# without an architecture means this machine's (or one for all).
if [ "${1:-}" = --missing ]; then
  dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Abbrev}\n' 2>/dev/null |
    awk -v native="$(dpkg --print-architecture)" -v wanted="${packages[*]}" '
      $2 == "ii" { installed[$1] = 1 }
      END {
        n = split(wanted, names, " ")
        for (i = 1; i <= n; i++) {
          name = names[i]
          if (name ~ /:/ ? !(name in installed) : !((name ":" native) in installed || (name ":all") in installed))
            print name
        }
      }'
  exit 0
fi
[ $# = 0 ] || packages=("$@")

export DEBIAN_FRONTEND=noninteractive
for arch in $(architectures_of "${packages[@]}"); do
  dpkg --add-architecture "$arch"
done
apt-get update
apt-get install -y "${packages[@]}"

# Debian's nodejs is installed where the node found was too old for the page
# tests; if the one first on PATH is still not it, say so (configure would
# leave the page tests out, or stop under TOLVARIN_REQUIRE_ALL_TESTS).
if ! usable_tool node; then
  echo "install-packages: the node first on PATH ($(command -v node || echo none)) will not do" \
    "for the page tests; Debian's is /usr/bin/node: put /usr/bin before its folder on PATH"
fi
