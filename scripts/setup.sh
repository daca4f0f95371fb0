#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need (run as root, or with sudo).
set -euo pipefail

packages=(
    build-essential g++ cmake ninja-build pkg-config ccache git
    juce-modules-source libcurl4-openssl-dev openssl
    libfftw3-dev libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg-dev
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format
    locales
    xvfb xauth openbox x11-utils imagemagick xdotool fonts-dejavu-core ffmpeg
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    $sudo_cmd apt-get update -qq
    $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A German locale (decimal comma) for the tests that value texts ignore the process locale.
if ! locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
    $sudo_cmd localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 || echo "note: no German locale; the tests use a comma facet"
fi
