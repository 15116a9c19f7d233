#!/usr/bin/env bash
# Installs what the build needs on a Debian machine and fetches the Lua sources.
# A second run only checks and returns.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/build/deps"

packages=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev libyajl-dev rapidjson-dev
  libspeex-dev libboost-dev dpkg-dev
  # The sanitizer trees and the fuzz targets build with clang (on GCC's
  # libstdc++); its sanitizer and libFuzzer runtimes are in libclang-rt-dev.
  # They link with lld.
  clang libclang-rt-dev lld
  # A scene test checks the engine's JSON output with Python's json module.
  # The HTTP tests serve from a Python stand-in over TLS with certificates
  # made by the openssl command; the HTTP benchmark fetches with curl as its
  # reference.
  python3 openssl curl
  # The voice data tests code a voice with speexenc, decode it with speexdec
  # and write the record with Debian's numpy and cryptography.
  speex python3-numpy python3-cryptography
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else echo "setup: '$*' needs root" >&2; exit 1
  fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

# Lua 5.2.4 from Debian's source package. Only the upstream tarball is used;
# the build configures it (float numbers, longer chunk ids) and links it statically.
lua_dir="$deps/lua5.2-5.2.4"
if [ ! -f "$lua_dir/src/lua.h" ]; then
  echo "setup: fetching the lua5.2 source package"
  tmp=$(mktemp -d); chmod 755 "$tmp"
  list="/etc/apt/sources.list.d/engine-lua-src.list"
  trap 'as_root rm -f "$list"; rm -rf "$tmp"' EXIT
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" | as_root tee "$list" >/dev/null
  as_root apt-get update -q -o Dir::Etc::sourcelist="$list" -o Dir::Etc::sourceparts=- \
      -o APT::Get::List-Cleanup=0
  (cd "$tmp" && apt-get source -q --download-only lua5.2=5.2.4-3)
  orig=$(ls "$tmp"/lua5.2_5.2.4.orig.tar.gz)
  mkdir -p "$deps"
  tar -xzf "$orig" -C "$deps"
  test -f "$lua_dir/src/lua.h"
fi
echo "setup: ok"
