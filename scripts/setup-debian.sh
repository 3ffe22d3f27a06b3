#!/usr/bin/env bash
# Installs the Debian 12 packages Sorvane needs to build and test, when they are missing.
# The window's tests need an X display: a virtual one (xvfb, xauth) with a small window manager
# (openbox; JUCE's windows need the atoms a window manager creates), and xdotool and imagemagick
# to drive it and take screenshots. The standalone app's tests play through a PulseAudio server
# with a null sink behind ALSA's default device (pulseaudio, libasound2-plugins): a device that
# keeps real time without a sound card. The app opens folders and web pages through xdg-open
# (xdg-utils).
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config ccache juce-modules-source
          libgtest-dev libbenchmark-dev libcurl4-gnutls-dev nettle-dev
          libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg-dev
          libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev
          libxinerama-dev libxrandr-dev libxcursor-dev libgl-dev fonts-dejavu-core
          xvfb xauth openbox x11-utils xdotool imagemagick pulseaudio libasound2-plugins
          xdg-utils)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
