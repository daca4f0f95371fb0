/*
 * Turns decoded audio whose format may change midway into planar floats of one fixed shape,
 * appended to the caller's DecodedFrames. setOutput comes first, then use ahead of convert or
 * addSilence, which do nothing while no part is in use. A part already in the output's shape is
 * copied; another runs through a resampler that may hold samples back when the rates differ. Those
 * are drained when the part changes or the stream finishes, but dropped by a plain reset.
 */
#include "PartConverter.h"

#include "FiniteSamples.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C"
{
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace vlk::platform
{
namespace
{
    // The usual layout for a count of channels where a decoder leaves their order unsaid, so that
    // parts of different counts can be mixed.
    AVChannelLayout known (const AVChannelLayout& layout)
    {
        // Starts empty, as the copy needs, and falls back to the default layout if copying fails.
        // The caller owns the result and has to uninit it.
        AVChannelLayout copy {};
        if (layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy (&copy, &layout) < 0)
            av_channel_layout_default (&copy, layout.nb_channels);
        return copy;
    }

    constexpr int kSilenceChunk = 4096;
} // namespace

struct PartConverter::State
{
    AVChannelLayout output {}, input {};
    int outputRate = 0, inputRate = 0, inputFormat = -1;
    bool inUse = false;
    bool copying = false; // the part is the output's own, in planar floats
    SwrContext* resampler = nullptr;
    std::vector<float*> planes;

    // Where the resampler writes: every channel of `into` from frame `at` on.
    uint8_t** planesAt (DecodedFrames& into, size_t at)
    {
        // The pointers are rebuilt on each call, after the caller has extended `into`, so none
        // outlives a change of its size.
        planes.resize ((size_t) into.channels());
        for (int c = 0; c < into.channels(); ++c)
            planes[(size_t) c] = into.channel (c) + at;
        return reinterpret_cast<uint8_t**> (planes.data());
    }

    ~State()
    {
        swr_free (&resampler);
        av_channel_layout_uninit (&output);
        av_channel_layout_uninit (&input);
    }
};

PartConverter::PartConverter()
    : state (std::make_unique<State>())
{
}

PartConverter::~PartConverter() = default;

void PartConverter::setOutput (const AVChannelLayout& layout, int rate)
{
    // A resampler built for the old output is of no use for the new one, so it goes first, along
    // with any samples it holds.
    reset();
    av_channel_layout_uninit (&state->output);
    state->output = known (layout);
    state->outputRate = rate;
}

void PartConverter::reset()
{
    swr_free (&state->resampler);
    av_channel_layout_uninit (&state->input);
    state->inUse = false;
    state->copying = false;
}

bool PartConverter::use (const AVChannelLayout& layout, int format, int rate, DecodedFrames& into)
{
    auto& s = *state;
    auto input = known (layout);
    // The completed layout is compared, not the decoder's own, so a part with unsaid channel order
    // still matches itself from one frame to the next.
    if (s.inUse && format == s.inputFormat && rate == s.inputRate && av_channel_layout_compare (&input, &s.input) == 0)
    {
        av_channel_layout_uninit (&input);
        return true;
    }

    // Draining has to precede the reset, which frees the resampler and the old part's last samples
    // with it.
    drain (into);
    reset();
    // Ownership of the layout moves into the state here, so the local copy is not uninited;
    // reset() frees it, also when the setup below fails.
    s.input = input;
    s.inputFormat = format;
    s.inputRate = rate;
    const bool sameShape = rate == s.outputRate && av_channel_layout_compare (&input, &s.output) == 0;
    if (sameShape && format == AV_SAMPLE_FMT_FLTP)
    {
        s.copying = s.inUse = true;
        return true;
    }
    // A part with the output's rate and channels but another sample format comes here too, and is
    // only converted to floats.
    if (swr_alloc_set_opts2 (&s.resampler, &s.output, AV_SAMPLE_FMT_FLTP, s.outputRate, &s.input,
                             (AVSampleFormat) format, rate, 0, nullptr) < 0 ||
        swr_init (s.resampler) < 0)
    {
        reset();
        return false;
    }
    s.inUse = true;
    return true;
}

void PartConverter::convert (const uint8_t* const* data, int frames, DecodedFrames& into)
{
    auto& s = *state;
    if (frames <= 0 || ! s.inUse)
        return;
    const int channels = into.channels();
    if (s.copying)
    {
        const auto at = into.extend ((size_t) frames);
        for (int c = 0; c < channels; ++c)
        {
            auto* dest = into.channel (c) + at;
            std::memcpy (dest, data[c], (size_t) frames * sizeof (float));
            silenceNonFinite (dest, frames);
        }
        return;
    }

    // This is an upper bound that counts samples held from earlier calls. If room is 973 and 925
    // frames arrive, shrink takes back 48; a failed conversion counts as 0 and takes back all of
    // it.
    const int room = swr_get_out_samples (s.resampler, frames);
    if (room <= 0)
        return;
    const auto at = into.extend ((size_t) room);
    const int got = std::max (
        0, swr_convert (s.resampler, s.planesAt (into, at), room, const_cast<const uint8_t**> (data), frames));
    into.shrink ((size_t) (room - got));
    for (int c = 0; c < channels; ++c)
        silenceNonFinite (into.channel (c) + at, got);
}

void PartConverter::addSilence (int64_t frames, DecodedFrames& into)
{
    auto& s = *state;
    if (frames <= 0 || ! s.inUse)
        return;
    // At equal rates no tail is held back and no count changes, so the frames are added directly.
    if (s.inputRate == s.outputRate)
    {
        into.extend ((size_t) frames);
        return;
    }
    // Through the resampler, so that the part's last sound dies away as it would into silence.
    uint8_t** silence = nullptr;
    if (av_samples_alloc_array_and_samples (&silence, nullptr, s.input.nb_channels, kSilenceChunk,
                                            (AVSampleFormat) s.inputFormat, 0) < 0)
        return;
    // Silence is not zero bytes in every format (unsigned 8-bit rests at 128), so FFmpeg fills the
    // block.
    av_samples_set_silence (silence, 0, kSilenceChunk, s.input.nb_channels, (AVSampleFormat) s.inputFormat);
    // The same block is fed repeatedly: 10000 frames go in as 4096, 4096 and 1808.
    for (int64_t done = 0; done < frames; done += kSilenceChunk)
        convert (silence, (int) std::min<int64_t> (kSilenceChunk, frames - done), into);
    // Two allocations: the samples, which the first plane points to, then the array of plane
    // pointers.
    av_freep (&silence[0]);
    av_freep (&silence);
}

int64_t PartConverter::outputFrames (int64_t frames) const noexcept
{
    const auto& s = *state;
    // 4800 frames at 48000 Hz count as 4410 at 44100 Hz. Before any part has set a rate, the count
    // comes back unchanged.
    return s.inputRate > 0 ? av_rescale (frames, s.outputRate, s.inputRate) : frames;
}

void PartConverter::finish (DecodedFrames& into)
{
    drain (into);
    reset();
}

void PartConverter::drain (DecodedFrames& into)
{
    auto& s = *state;
    if (s.resampler == nullptr || s.inputRate == s.outputRate)
        return;
    for (;;)
    {
        const int room = swr_get_out_samples (s.resampler, 0);
        if (room <= 0)
            return;
        const auto at = into.extend ((size_t) room);
        // Null input tells the resampler that nothing follows, so it gives up its tail, in several
        // passes if need be, until one yields nothing. Both callers reset afterwards, so a flushed
        // resampler is never fed again.
        const int got = std::max (0, swr_convert (s.resampler, s.planesAt (into, at), room, nullptr, 0));
        into.shrink ((size_t) (room - got));
        if (got == 0)
            return;
    }
}
} // namespace vlk::platform
