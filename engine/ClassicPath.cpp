#include "ClassicPath.h"

#include "dsp/PowerOfTwo.h"

#include <algorithm>
#include <cmath>

namespace vlk::engine
{
void ClassicPath::prepare (double sampleRate, int numChannels)
{
    channels = std::clamp (numChannels, 1, 2);
    ringSize = dsp::nextPowerOfTwo ((int) std::lround (0.05 * sampleRate));
    mask = ringSize - 1;
    for (int c = 0; c < channels; ++c)
        ring[c].assign ((size_t) ringSize, 0.0f);
    spliceLength = std::max (1, (int) std::lround (0.002 * sampleRate));
    spliceWeight.resize ((size_t) spliceLength + 1);
    const double pi = 3.14159265358979323846;
    for (int r = 1; r <= spliceLength; ++r)
        spliceWeight[(size_t) r] = 0.5 - 0.5 * std::cos (pi * (1.0 - (double) r / spliceLength));

    writePos = 0;
    readPos = oldReadPos = ringSize - latency;
    spliceRemaining = 0;
    lockedToUnity = true;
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
    readPos = oldReadPos = (double) ((writePos - latency) & mask);
    spliceRemaining = 0;
    lockedToUnity = true;
}
} // namespace vlk::engine
