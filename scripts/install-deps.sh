#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing vellumo need.
# Idempotent: packages already installed are skipped; nothing else is downloaded.
set -euo pipefail

packages=(
  build-essential
  cmake
  ninja-build
  pkg-config
  qt6-base-dev
  qt6-base-dev-tools
  qt6-svg-dev
  qt6-image-formats-plugins
  qt6-translations-l10n
  libqt6svg6
  nlohmann-json3-dev
  libminizip-dev
  libzip-dev
  zlib1g-dev
  libcpp-httplib-dev
  libgtest-dev
  fonts-dejavu-core
  xauth
  xvfb
  python3
  python3-docx
  libreoffice-writer-nogui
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
