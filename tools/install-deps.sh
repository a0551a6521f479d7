#!/usr/bin/env bash
# Installs the Debian packages the project needs. "play": build and sound output;
# "test": also the test, sanitizer, cross-build, emulator, Wine and sound-server tools, and
# what the GStreamer plugin, the SDL2 player and the Python module build and test with.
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
  # Where people already play music: the GStreamer plugin (headers, gst-launch-1.0 and
  # gst-inspect-1.0, gst-discoverer-1.0, the base plugins: filesrc, typefind, playbin), the
  # SDL2 player, and the Python module (pybind11, NumPy, pytest; setuptools, wheel, venv and
  # pip for `pip install --no-build-isolation .`).
  pkgs="$pkgs libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base"
  pkgs="$pkgs gstreamer1.0-plugins-base-apps libsdl2-dev pybind11-dev python3-dev python3-numpy python3-pytest"
  pkgs="$pkgs python3-setuptools python3-wheel python3-venv python3-pip"
  # The sound path of a Debian 12 desktop: PipeWire, its session manager (which wants a
  # session bus) and its PulseAudio server.
  pkgs="$pkgs pipewire wireplumber pipewire-pulse dbus-daemon"
fi
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
