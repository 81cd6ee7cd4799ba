#!/usr/bin/env bash
# Installs the Debian packages the build, the app and the tests need, when missing.
set -euo pipefail
pkgs=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6
      libgl-dev xvfb xauth x11-apps fonts-dejavu-core nginx-light python3 openssl
      qt6-qpa-plugins libmimalloc-dev libcurl4-openssl-dev ccache
      qt6-webengine-dev libqt6webenginecore6-bin chromium)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
