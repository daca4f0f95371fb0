#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace vlk::test
{
// A FLAC file built frame by frame from 16-bit samples stored verbatim, so that a test can have
// any frame say what it likes (its number, its rate) and any header claim what it likes, with
// every checksum right.
class FlacFrames
{
public:
    // A stream whose STREAMINFO says `rate` and `channels` (1 or 2) and blocks of `blockSize`.
    FlacFrames (int rate, int channels, int blockSize);

    // A frame of `audio`'s frames [start, start + count), numbered `number`, saying `rate` in its
    // header (0 leaves the rate to STREAMINFO).
    void add (const juce::AudioBuffer<float>& audio, int start, int count, juce::int64 number, int rate = 0);
    // Frames of `blockSize` over all of `audio`, numbered on from `firstNumber` in steps of `step`.
    void addAll (const juce::AudioBuffer<float>& audio, juce::int64 firstNumber = 0, juce::int64 step = 1,
                 int rate = 0);

    // The file: STREAMINFO claiming `claimedSamples` (-1: the frames' own count) and blocks of up
    // to `claimedBlock` frames (0: the stream's block size), then the frames.
    juce::MemoryBlock bytes (juce::int64 claimedSamples = -1, int claimedBlock = 0) const;
    // Where each frame starts in bytes(), and the samples the frames hold.
    std::vector<size_t> frameOffsets() const;
    juce::int64 samples() const noexcept { return total; }

    // What a 16-bit FLAC decoder gives for `x`.
    static float quantised (float x);

private:
    int streamRate, channels, blockSize;
    juce::int64 total = 0;
    std::vector<juce::MemoryBlock> frames;
};
} // namespace vlk::test
