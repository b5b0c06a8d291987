#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs, as root, what every leg of cmake/legs.txt needs, and what the
# benchmark needs (hyperfine, xxd): the one step of CI that needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
source cmake/legs.sh

packages=(hyperfine xxd git)
for leg in $(legs_row); do
  mapfile -t -O ${#packages[@]} packages < <(leg_packages "$leg")
done
export DEBIAN_FRONTEND=noninteractive
for arch in $(architectures_of "${packages[@]}"); do
  dpkg --add-architecture "$arch"
done
apt-get update
apt-get install -y $(printf '%s\n' "${packages[@]}" | sort -u)

# Debian's nodejs is installed where the node found was too old for the page
# tests; if the one first on PATH is still not it, say so (configure would
# leave the page tests out, or stop under TOLVARIN_REQUIRE_ALL_TESTS).
if ! usable_tool node; then
  echo "install-packages: the node first on PATH ($(command -v node || echo none)) will not do" \
    "for the page tests; Debian's is /usr/bin/node: put /usr/bin before its folder on PATH"
fi
