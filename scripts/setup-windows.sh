#!/usr/bin/env bash
# Installs what the Windows build of Kalvex needs, only what is missing: the mingw-w64 cross
# compiler for 32-bit Windows with zlib for it, 32-bit Wine to run its tests (the i386
# architecture added for it), and a zh_CN locale, from which Wine takes the code page 936.
set -euo pipefail

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
updated=no

install_missing() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "setup: installing ${missing[*]}"
  if [ $updated = no ]; then
    "${sudo_cmd[@]}" apt-get update -qq
    updated=yes
  fi
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture for 32-bit Wine"
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi

install_missing g++-mingw-w64-i686-posix libz-mingw-w64-dev locales
# Without Wine the DLL is still built and its exports checked; only the Wine run skips.
install_missing wine wine32:i386 || echo "setup: 32-bit Wine cannot be installed here"

if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  echo "setup: generating the zh_CN.UTF-8 locale"
  "${sudo_cmd[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
