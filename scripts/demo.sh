#!/usr/bin/env bash
# Sets everything up, builds Release, installs the VST3 and LV2 bundles for this user and
# renders a generated vocal through the plug-in.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build"

artefacts="$build/plugin/VelkorRivudDezer_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Velkor Rivud Dezer.vst3" "$HOME/.lv2/Velkor Rivud Dezer.lv2"
cp -r "$artefacts/VST3/Velkor Rivud Dezer.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Velkor Rivud Dezer.lv2" "$HOME/.lv2/"
echo "installed: $HOME/.vst3/Velkor Rivud Dezer.vst3"
echo "installed: $HOME/.lv2/Velkor Rivud Dezer.lv2"

out="$root/demo"
mkdir -p "$out"
"$build/tools/render/demo-vocal" "$out/demo-vocal.wav"
"$build/tools/render/render" "$out/demo-vocal.wav" "$out/demo-vocal-processed.wav"
echo "demo input:  $out/demo-vocal.wav"
echo "demo output: $out/demo-vocal-processed.wav"
