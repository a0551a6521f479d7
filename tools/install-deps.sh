#!/usr/bin/env bash
# Installs the Debian packages the project needs. "play": build and sound output;
# "test": also the test, sanitizer, cross-build, emulator, Wine and sound-server tools.
set -euo pipefail
what=${1:-test}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
pkgs="g++ cmake make pkg-config libasound2-dev libasound2-plugins libsndfile1-dev"
if [ "$what" = test ]; then
  pkgs="$pkgs libgtest-dev libgmock-dev libbenchmark-dev g++-mingw-w64-x86-64 pulseaudio pulseaudio-utils python3 clang libclang-rt-14-dev dpkg-dev file flac openmpt123"
  # Other platforms: Windows (64- and 32-bit MinGW-w64, run under Wine), aarch64 and i686
  # Linux (Debian's cross compilers, run under qemu-user); GoogleTest's sources for them.
  pkgs="$pkgs g++-mingw-w64-i686 wine wine64 qemu-user g++-aarch64-linux-gnu g++-i686-linux-gnu googletest"
fi
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
