#pragma once

#include "editor/CanvasLayout.h"
#include "editor/StationTable.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

// The panel plate: everything the editor's canvas draws beneath its controls. The static part
// (brushed face, rails, engravings, bezel, deck, screws, knob scales and labels) is rendered
// once per pixel scale into an image; the voice glow and the latency readout are drawn over it
// on every paint. Message thread only.
namespace vlk::hw
{
// The voice glow's image, decoded once and kept by the framework's image cache.
juce::Image voiceGlowImage();

// The voice glow scaled to the level strip at the display's pixel scale, and how far it reaches
// at each strength: a glow pixel leaves the plate as it was while its strongest channel, dimmed
// by the glow's opacity, rounds to nothing, so a faint glow changes only the strip's middle.
struct VoiceGlowCache
{
    juce::Image image;
    float pixels = 0.0f; // pixels per canvas unit of `image`
    // reach[c]: the pixels of `image` whose strongest channel is at least c (empty for none)
    std::array<juce::Rectangle<int>, 256> reach {};
};

// A deck knob as the plate engraves it.
struct PlateKnob
{
    bool dormant = false;     // no scale, faint label
    juce::String standbyWord; // engraved after the label at reduced brightness; empty when none
};

// What the plate reads from the editor at one paint, in canvas units.
struct PlateScene
{
    juce::Rectangle<int> bezel, deck, strip;
    std::array<juce::Rectangle<int>, vlk::ui::kDeckSlots> slots;
    std::array<PlateKnob, vlk::ui::kDeckSlots> knobs;
    bool designView = false;
    int station = kDefaultStation; // whose knob labels DESIGN engraves
    float editorWidth = 1180.0f;   // px: the knob labels stay about 9.5 px high on screen

    // Drawn on every paint, outside the cached image.
    float voiceLevel = 0.0f;                     // as last painted into the level strip
    float effectsLevel = 1.0f;                   // the visual-effects level the glow is drawn at
    juce::Image (*glowImage)() = voiceGlowImage; // asked only while the glow shows; null draws none
    // The glow scaled to the strip, as the frame loop laid it (layVoiceGlow); a paint at another
    // scale scales the glow itself, the same way on whole pixels. Null scales it at every paint.
    const VoiceGlowCache* glowCache = nullptr;
    bool mixMode = false;
    int latencySamples = 0;
    double sampleRate = 0.0; // 0 before the processor is prepared
};

// The whole plate. The cached image is rebuilt when it is null, when the context's physical
// pixel scale (at least 1) differs from `cacheScale`, or when `dirty` is set; rebuilding
// clears `dirty`. Returns true when it rebuilt the image.
bool paintPanelPlate (juce::Graphics& g, const PlateScene& scene, juce::Image& cache, float& cacheScale, bool& dirty);

// Lays the voice glow for the scene's strip on a display of `displayScale` pixels per canvas unit
// (as the canvas was last painted): scaled once for each whole pixel scale, with its reach at every
// strength. At a scale between whole pixels, or before any paint (0), the cache is empty: each
// paint resamples the glow, which may reach anywhere in the strip.
void layVoiceGlow (VoiceGlowCache& cache, const PlateScene& scene, float displayScale);

// The part of the level strip, in canvas units, whose pixels the voice glow changes at the
// scene's voice and effects levels: empty when no glow shows, the whole strip while the glow's
// cache is empty.
juce::Rectangle<int> voiceGlowReach (const PlateScene& scene);

// The static plate in canvas units, as the cache holds it.
void paintStaticPlate (juce::Graphics& g, const PlateScene& scene);

// "TRACK  " or "MIX  ", the latency in milliseconds with one decimal, and " MS".
juce::String latencyReadout (bool mixMode, int latencySamples, double sampleRate);
} // namespace vlk::hw
