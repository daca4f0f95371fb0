/*
 * Runs the delay-line shifter over whole blocks: prepare sizes and clears the rings, processRun
 * sends each sample through processFrame, and idleRun only records input and parks the reader at
 * the fixed latency. All of them share one write position and one reader for both channels.
 * twinWrites counts how much recent ring history is bit-identical, which decides whether one
 * channel's work can serve both.
 */
#include "ClassicPath.h"

#include "dsp/PowerOfTwo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vlk::engine
{
void ClassicPath::prepare (double sampleRate, int numChannels)
{
    channels = std::clamp (numChannels, 1, 2);
    // The power of two lets mask wrap positions; 2400 samples at 48 kHz become 4096.
    ringSize = dsp::nextPowerOfTwo ((int) std::lround (0.05 * sampleRate));
    mask = ringSize - 1;
    for (int c = 0; c < channels; ++c)
        ring[c].assign ((size_t) ringSize, 0.0f);
    spliceLength = std::max (1, (int) std::lround (0.002 * sampleRate));
    spliceWeight.resize ((size_t) spliceLength + 1);
    const double pi = 3.14159265358979323846;
    // Indexed by samples left, so the new read fades in: with a length of 96, r = 96 gives 0, r =
    // 48 gives 0.5.
    for (int r = 1; r <= spliceLength; ++r)
        spliceWeight[(size_t) r] = 0.5 - 0.5 * std::cos (pi * (1.0 - (double) r / spliceLength));

    writePos = 0;
    readPos = oldReadPos = ringSize - latency;
    spliceRemaining = 0;
    lockedToUnity = true;
    twinWrites = ringSize; // both rings all zeros
}

void ClassicPath::processRun (float* const* io, int n, const double* ratios, const double* periods) noexcept
{
    if (channels == 1)
    {
        for (int i = 0; i < n; ++i)
            processFrame<1> (io[0] + i, io[0] + i, ratios[i], periods[i]);
        return;
    }
    // Two channels that carry one signal, with rings that hold the same bits: the left ring
    // alone is read, and the right channel gets the left's result and its ring the input.
    const bool alike = std::memcmp (io[0], io[1], sizeof (float) * (size_t) n) == 0;
    if (alike && twinWrites >= ringSize)
    {
        for (int done = 0; done < n;)
        {
            const int piece = std::min (n - done, ringSize - writePos);
            // Must precede the frames, which advance writePos.
            std::copy (io[1] + done, io[1] + done + piece, ring[1].begin() + writePos);
            for (int i = done; i < done + piece; ++i)
                processFrame<1> (io[0] + i, io[0] + i, ratios[i], periods[i]);
            done += piece;
        }
        // Waits until here because io[1] still supplied the unprocessed input to its ring.
        std::copy (io[0], io[0] + n, io[1]);
        return;
    }
    twinWrites = alike ? std::min (twinWrites + n, ringSize) : 0;
    for (int i = 0; i < n; ++i)
    {
        const float x[2] { io[0][i], io[1][i] };
        float y[2];
        processFrame<2> (x, y, ratios[i], periods[i]);
        io[0][i] = y[0];
        io[1][i] = y[1];
    }
}

void ClassicPath::idleRun (const float* const* x, int n) noexcept
{
    // Piece by piece, each up to the ring's end.
    for (int done = 0; done < n;)
    {
        const int piece = std::min (n - done, ringSize - writePos);
        for (int c = 0; c < channels; ++c)
            std::copy (x[c] + done, x[c] + done + piece, ring[c].begin() + writePos);
        done += piece;
        writePos = (writePos + piece) & mask;
    }
    // The mask also wraps negatives: writePos 2 gives 4094 in a ring of 4096.
    readPos = oldReadPos = (double) ((writePos - latency) & mask);
    spliceRemaining = 0;
    lockedToUnity = true;
    // The channels were not compared here, so they count as different.
    twinWrites = 0;
}
} // namespace vlk::engine
