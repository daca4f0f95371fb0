#pragma once

#include "DecodedFrames.h"

#include <cstdint>
#include <memory>

struct AVChannelLayout;

namespace vlk::platform
{
// Brings every part of a stream to its first part's rate and channels, as planar floats: a
// stream changes its rate or its channels where two files were joined, or where a chain of Ogg
// links begins another. A part like the first is only converted to floats (copied where it is
// planar floats already); another is resampled and its channels mixed the way FFmpeg's resampler
// mixes them by default, so it plays at its own speed. One thread at a time.
class PartConverter
{
public:
    PartConverter();
    ~PartConverter();

    // Fixes the output: the first part's rate and channels.
    void setOutput (const AVChannelLayout& layout, int rate);
    // Forgets the part being converted, to start the stream again.
    void reset();

    // The audio that follows is in FFmpeg's sample `format` at `rate` with `layout`. A change ends
    // the part before it, whose resampler hands its last samples to `into`. False when the new
    // part cannot be converted.
    bool use (const AVChannelLayout& layout, int format, int rate, DecodedFrames& into);
    // `frames` frames of the part in use, as FFmpeg lays them out (planes, or interleaved).
    void convert (const uint8_t* const* data, int frames, DecodedFrames& into);
    // `frames` frames of silence at the rate of the part in use.
    void addSilence (int64_t frames, DecodedFrames& into);
    // Frames of the part in use, counted at the output's rate.
    int64_t outputFrames (int64_t frames) const noexcept;
    // The end of the stream: what the resampler still holds goes to `into`.
    void finish (DecodedFrames& into);

private:
    struct State;
    std::unique_ptr<State> state;

    void drain (DecodedFrames& into);
};
} // namespace vlk::platform
