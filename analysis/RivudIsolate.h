#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace vlk::analysis
{
// Narrows a mix to the vocal band before it is measured: the mono sum through a fourth-order
// high-pass near 90 Hz and a fourth-order low-pass near 14 kHz. Offline, any thread.
struct RivudIsolate
{
    using Cancel = std::function<bool()>;

    // Leaves the isolated mono signal in channel 0 (and 1). Returns early, leaving the buffer
    // part-way processed, when cancel says stop; it is asked every 4096 samples.
    static void process (juce::AudioBuffer<float>& buffer, double sampleRate, const Cancel& cancel);
};
} // namespace vlk::analysis
