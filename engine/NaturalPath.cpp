/*
 * Sizes and fills the input rings that the per-sample resynthesis reads; prepare comes first, and
 * idleRun keeps the rings current while nothing is resynthesised.
 */
#include "NaturalPath.h"

#include "dsp/PowerOfTwo.h"

namespace vlk::engine
{
void NaturalPath::prepare (double sampleRate, int numChannels, int latencySamples)
{
    channels = std::clamp (numChannels, 1, 2);
    delay = latencySamples;
    // A power of two lets mask wrap the clock: a delay of 600 needs 3600 and gets 4096.
    ringSize = dsp::nextPowerOfTwo (6 * delay);
    mask = ringSize - 1;
    for (int c = 0; c < channels; ++c)
        ring[c].assign ((size_t) ringSize, 0.0f);
    wetFadeStep = (float) (1.0 / (0.005 * sampleRate));

    sampleClock = 0;
    nextMark = 0.0;
    lastSource = -1.0;
    sourceAdvance = 0.0;
    activeGrains = 0;
    wetFade = 0.0f;
    twinWrites = ringSize; // both rings all zeros
}
void NaturalPath::writeRun (int c, const float* x, std::int64_t start, int n) noexcept
{
    // Piece by piece, each up to the ring's end.
    for (int done = 0; done < n;)
    {
        // With 4096 slots, start 4000 and n 200, 96 samples land at slot 4000, then 104 at slot 0.
        const auto slot = (int) ((start + done) & mask);
        const int piece = std::min (n - done, ringSize - slot);
        std::copy (x + done, x + done + piece, ring[c].begin() + slot);
        done += piece;
    }
}

void NaturalPath::idleRun (const float* const* x, int n) noexcept
{
    if (n <= 0)
        return;
    for (int c = 0; c < channels; ++c)
        writeRun (c, x[c], sampleClock, n);
    sampleClock += n;
    // The channels are not compared here, so processRun's one-channel shortcut waits for a full
    // ring of matching writes.
    twinWrites = 0;
    stopResynthesis();
}
} // namespace vlk::engine
