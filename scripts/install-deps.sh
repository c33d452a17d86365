#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running vellumo need (the program, its desktop
# files and manual page, and the local sample service); with --package also what building the Debian
# package needs; with --tests also what the tests, the checked builds, the fuzz targets and the
# package checks need (LibreOffice, clang and LLVM among them).
# Idempotent: packages already installed are skipped; nothing else is downloaded.
#   bash scripts/install-deps.sh [--package | --tests]
set -euo pipefail

packages=(
  build-essential
  cmake
  ninja-build
  pkg-config
  python3
  qt6-base-dev
  qt6-base-dev-tools
  qt6-svg-dev
  qt6-image-formats-plugins
  qt6-translations-l10n
  libqt6svg6
  nlohmann-json3-dev
  libminizip-dev
  zlib1g-dev
  libzstd-dev
  libcpp-httplib-dev
  fonts-dejavu-core
  help2man
)
if [ "${1:-}" = --package ]; then
  packages+=(dpkg-dev lintian)
fi
if [ "${1:-}" = --tests ]; then
  packages+=(
    libgtest-dev
    libzip-dev
    xauth
    xvfb
    dbus
    at-spi2-core
    gir1.2-atspi-2.0
    orca
    python3-gi
    python3-docx
    libreoffice-writer-nogui
    poppler-utils
    libxml2-utils
    python3-lxml
    unzip
    clang-14
    libclang-rt-14-dev
    llvm-14
    desktop-file-utils
    appstream
    lintian
    dpkg-dev
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
