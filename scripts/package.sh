#!/usr/bin/env bash
# Builds Mirvale and its Debian package: build/mirvale_<version>_amd64.deb (or in $BUILD_DIR), with the
# programs stripped, and their debug information in build/mirvale-dbgsym_<version>_amd64.ddeb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export BUILD_DIR=${BUILD_DIR:-build}
bash scripts/build.sh
cd "$BUILD_DIR"
cpack -G DEB
ls -1 "$PWD"/mirvale_*_amd64.deb "$PWD"/mirvale-dbgsym_*_amd64.ddeb
