#!/usr/bin/env bash
# Installs the Debian packages Lumigrab needs to build and test, only those missing.
set -euo pipefail

# Kalvex for Windows is cross-built and tested under Wine; without that set-up its test skips.
"$(dirname "$0")/setup-windows.sh" || echo "setup: no Windows cross build or Wine here; the Kalvex.dll test will skip"

packages=(
  build-essential cmake ninja-build pkg-config python3
  zlib1g-dev liblzma-dev
  libcairo2-dev libpng-dev libjpeg62-turbo-dev libgif-dev libimagequant-dev
  libfreetype-dev libfontconfig-dev
  fonts-dejavu-core fonts-liberation fonts-wqy-microhei fonts-arphic-uming
  xvfb xauth
  libavcodec-dev libavutil-dev libswscale-dev libpostproc-dev libspeex-dev
  libswresample-dev libavformat-dev qt6-multimedia-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  libcli11-dev nlohmann-json3-dev libpcre2-dev libexpat1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  haxe
  clang libclang-rt-14-dev llvm
  dpkg-dev file man-db groff-base desktop-file-utils shared-mime-info
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
