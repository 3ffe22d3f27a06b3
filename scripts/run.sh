#!/usr/bin/env bash
# Builds Sorvane, installs the VST3 bundle into ~/.vst3 and starts the standalone app.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-debian.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target Sorvane_VST3 Sorvane_Standalone

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Sorvane.vst3"
cp -R build/Sorvane_artefacts/Release/VST3/Sorvane.vst3 "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Sorvane.vst3"

exec build/Sorvane_artefacts/Release/Standalone/Sorvane "$@"
