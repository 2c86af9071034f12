#!/usr/bin/env bash
# Installs the Debian packages Orvex needs to build, run and test.
# Quick when everything is already there: only missing packages are fetched.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  libhidapi-dev libudev-dev portaudio19-dev libsimpleini-dev
  # the extended link's pass-phrase hash and MACs
  libsodium-dev
  # the station's receive audio: a codec with loss concealment and in-band FEC
  libopus-dev
  # the sidetone into a JACK server, and the tests and benchmarks through one (dummy driver)
  jackd2 libjack-jackd2-dev
  # the sidetone through PipeWire's own stream API, and the tests through a private PipeWire
  # (WirePlumber with a null sink, its JACK and ALSA interfaces, its command-line tools)
  pipewire pipewire-bin wireplumber pipewire-jack pipewire-alsa libpipewire-0.3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libxkbcommon-dev
  xvfb xdotool xauth fonts-noto-cjk
  # a window manager for the tests of moving the frameless windows by their title bars
  openbox x11-utils
  qt6-translations-l10n
  dbus rtkit
  # what a screen reader reads, through the real accessibility bus (the tests' reader: pyatspi)
  at-spi2-core python3-pyatspi
  # the Debian package test: CPack's DEB generator and the checks Debian runs on a package
  dpkg-dev file lintian desktop-file-utils appstream
  # the fuzz targets (scripts/fuzz.sh): clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # the format check: one pinned version, since each release lays out some code differently
  clang-format-14
  # the loggers' ways in: Hamlib's network client and the reference keying daemon
  libhamlib-utils cwdaemon
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
