#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace vlk::analysis
{
// Reads a reference file for measuring: every format the audio file opener reads, to the end of
// the audio it really holds, 1 to 8 channels at 8 to 384 kHz, at most 128 MiB of float samples
// (longer files are read as 16 evenly spaced segments). Only a regular file is read: a FIFO, a
// device or a folder, whatever its name, is unreadable at once, never waited on. Runs on the
// analysis thread; asks cancel before every chunk, and while a compressed file's frames are
// counted.
struct ReferenceReader
{
    enum class Outcome
    {
        read,
        unreadable,
        cancelled
    };

    struct Audio
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = 0.0;
        Outcome outcome = Outcome::unreadable;
    };

    static constexpr juce::int64 maxBytes = 134217728; // 128 MiB of float samples
    static constexpr int chunk = 16384;

    static Audio read (const juce::File& file, const std::function<bool()>& cancel, juce::int64 byteLimit = maxBytes);
};
} // namespace vlk::analysis
