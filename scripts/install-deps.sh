#!/usr/bin/env bash
# Installs the Debian packages that Mirvale and Tethra need to build, run and test.
# Skips the install when every package is already present.
set -euo pipefail

PACKAGES=(
  cmake g++ make ninja-build pkg-config
  qt6-base-dev libqt6sql6-sqlite qt6-charts-dev qt6-serialport-dev
  libqt6sql6-psql  # the clinic archive on a PostgreSQL server
  postgresql  # the clinic archive tests start a throw-away cluster with its initdb and pg_ctl
  libsqlite3-dev  # the patient tree reads its many rows straight from SQLite
  qt6-connectivity-dev libqt6opengl6-dev libgl-dev libqt6svg6
  qt6-translations-l10n  # the toolkit's own dialog and button texts in Chinese
  biosig-tools  # the export tests read the exported files back with its save2gdf
  libdcmtk-dev  # DICOM export and sending to a PACS
  dicom3tools orthanc  # the DICOM tests: the validator dciodvfy and a PACS to send to
  clang-14 libclang-rt-14-dev  # scripts/fuzz.sh: libFuzzer with the address and undefined-behaviour sanitizers
  xvfb xauth fonts-noto-cjk poppler-utils
  openbox xdotool imagemagick  # trying the window under a real X display: a window manager, input and screen pictures
  fonts-liberation2  # stands in for the report templates' Arial and serif fonts, with their metrics
  dpkg-dev  # the package's shared-library dependencies (dpkg-shlibdeps)
  lintian appstream desktop-file-utils  # the package test checks the package, its metadata and menu entry
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
