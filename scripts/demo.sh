#!/usr/bin/env bash
# Sets everything up, builds what the demo needs (the plug-in formats, the render tool and the
# demo vocal generator), installs the VST3 and LV2 bundles for this user and renders a generated
# vocal through the plug-in. scripts/test.sh then builds the rest in the same build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
source "$root/scripts/steps.sh"

install_bundles()
{
    local artefacts="$build/plugin/VelkorRivudDezer_artefacts/Release"
    mkdir -p "$HOME/.vst3" "$HOME/.lv2"
    rm -rf "$HOME/.vst3/Velkor Rivud Dezer.vst3" "$HOME/.lv2/Velkor Rivud Dezer.lv2"
    cp -r "$artefacts/VST3/Velkor Rivud Dezer.vst3" "$HOME/.vst3/"
    cp -r "$artefacts/LV2/Velkor Rivud Dezer.lv2" "$HOME/.lv2/"
    echo "installed: $HOME/.vst3/Velkor Rivud Dezer.vst3"
    echo "installed: $HOME/.lv2/Velkor Rivud Dezer.lv2"
    echo "standalone: $artefacts/Standalone/Velkor Rivud Dezer"
}

render_demo()
{
    local out="$root/demo"
    mkdir -p "$out"
    "$build/tools/render/demo-vocal" "$out/demo-vocal.wav"
    "$build/tools/render/render" "$out/demo-vocal.wav" "$out/demo-vocal-processed.wav"
    echo "demo input:  $out/demo-vocal.wav"
    echo "demo output: $out/demo-vocal-processed.wav"
}

step "set up" "$root/scripts/setup.sh"
step "build the plug-in, the render tool and the demo" \
    "$root/scripts/build.sh" "$build" -- VelkorRivudDezer_All vlk_render vlk_demo_vocal
step "install the VST3 and LV2 bundles" install_bundles
step "render the demo" render_demo
