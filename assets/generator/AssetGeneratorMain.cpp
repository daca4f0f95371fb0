// Draws the panel's images and writes them as PNG files plus the C++ sources that embed them.
// Usage: assetgen OUTPUT_FOLDER DATA_FILES
// Same input, same bytes: the drawings take no clock, no randomness and no system font, and
// every image is encoded on its own, whatever thread draws it.

#include "GlowArt.h"
#include "JewelArt.h"
#include "KeycapArt.h"
#include "KnobArt.h"
#include "ResourceSource.h"
#include "ToggleArt.h"

#include <atomic>
#include <functional>
#include <iostream>
#include <thread>

namespace
{
using vlk::art::KeycapArt;

struct Drawing
{
    juce::String fileName;
    std::function<juce::Image (std::uint32_t ditherSeed)> draw;
};

// Every image in the order of the resource table: by name, frames ascending.
std::vector<Drawing> allDrawings (const vlk::art::KnobArt& hero, const vlk::art::KnobArt& small)
{
    const KeycapArt presets (572, 132, 74.0f);
    const KeycapArt latch (612, 132, 70.0f);
    auto key = [] (KeycapArt art, KeycapArt::State state)
    { return [art, state] (std::uint32_t seed) { return art.draw (state, seed); }; };

    std::vector<Drawing> d;
    d.push_back ({ "button_presets_down.png", key (presets, KeycapArt::State::down) });
    d.push_back ({ "button_presets_up.png", key (presets, KeycapArt::State::up) });
    d.push_back ({ "jewel_lit.png", [] (std::uint32_t seed) { return vlk::art::drawJewel (384, true, seed); } });
    d.push_back ({ "jewel_off.png", [] (std::uint32_t seed) { return vlk::art::drawJewel (384, false, seed); } });

    // Frame 0 points 135 degrees anticlockwise from straight up; equal steps clockwise.
    auto strip = [&d] (const char* prefix, const vlk::art::KnobArt& knob, int frames, float step)
    {
        for (int f = 0; f < frames; ++f)
            d.push_back ({ juce::String::formatted ("%s_%03d.png", prefix, f), [&knob, f, step] (std::uint32_t seed)
                           { return knob.frame (-135.0f + step * (float) f, seed); } });
    };
    strip ("knob_hero", hero, 91, 3.0f);
    strip ("knob_small", small, 61, 4.5f);

    d.push_back ({ "latch_down.png", key (latch, KeycapArt::State::down) });
    d.push_back ({ "latch_lit.png", key (latch, KeycapArt::State::lit) });
    d.push_back ({ "latch_up.png", key (latch, KeycapArt::State::up) });
    d.push_back ({ "spill_bottom.png", [] (std::uint32_t seed) { return vlk::art::drawGlow (1024, 200, seed); } });
    d.push_back ({ "toggle_down.png", [] (std::uint32_t seed) { return vlk::art::drawToggle (512, false, seed); } });
    d.push_back ({ "toggle_up.png", [] (std::uint32_t seed) { return vlk::art::drawToggle (512, true, seed); } });
    return d;
}

juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3 || juce::String (argv[2]).getIntValue() < 1)
    {
        std::cerr << "usage: assetgen OUTPUT_FOLDER DATA_FILES\n";
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto dataFiles = juce::String (argv[2]).getIntValue();

    const vlk::art::KnobArt hero (512);
    const vlk::art::KnobArt small (384);
    const auto drawings = allDrawings (hero, small);

    // Two workers: the build runs this beside other jobs.
    std::vector<vlk::art::Resource> resources (drawings.size());
    std::atomic<size_t> next { 0 };
    auto work = [&]
    {
        for (auto i = next++; i < drawings.size(); i = next++)
        {
            auto& r = resources[i];
            r.fileName = drawings[i].fileName;
            r.name = r.fileName.replaceCharacter ('.', '_');
            r.bytes = encodePng (drawings[i].draw ((std::uint32_t) i));
        }
    };
    std::thread helper (work);
    work();
    helper.join();

    const auto pngFolder = folder.getChildFile ("png");
    bool ok = pngFolder.createDirectory().wasOk();
    for (const auto& r : resources)
        ok = ok && ! r.bytes.isEmpty() && vlk::art::replaceIfDifferent (pngFolder.getChildFile (r.fileName), r.bytes);
    ok = ok && vlk::art::writeResourceSources (resources, "VelkorAssets", folder, dataFiles);

    if (! ok)
    {
        std::cerr << "assetgen: could not write the images into " << folder.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
