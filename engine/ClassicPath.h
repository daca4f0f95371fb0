#pragma once

#include "LatencyLaws.h"

#include <algorithm>
#include <vector>

namespace vlk::engine
{
// The tune stage's Classic shifter: a delay line read by a pointer that moves at the pitch
// ratio. When the reader nears the writer (ratio above 1) or falls too far behind (below 1) it
// jumps back or forward by one detected period, crossfading the old and the new read over a
// short splice, so the jump lands on the same point of the waveform. Fixed latency: 4 samples.
// Audio thread only (prepare on the preparing thread).
class ClassicPath
{
public:
    static constexpr int latency = classicPathLatency;

    // Sizes the ring (about 50 ms) for the rate and channel count (1..2), then resets.
    void prepare (double sampleRate, int numChannels);

    // Writes one sample per channel from x and returns the shifted samples in y. ratio is the
    // read rate; period (samples) is the splice distance, 0 when no pitch is known.
    inline void process (const float* x, float* y, double ratio, double period) noexcept
    {
        twinWrites = 0;
        if (channels == 2)
            processFrame<2> (x, y, ratio, period);
        else
            processFrame<1> (x, y, ratio, period);
    }

    // process for n samples of each channel in place (io[channel][sample]), sample i with
    // ratios[i] and periods[i].
    void processRun (float* const* io, int n, const double* ratios, const double* periods) noexcept;

    // Writes one sample per channel and keeps the reader exactly `latency` samples behind.
    inline void idle (const float* x) noexcept;

    // idle for n samples of each channel (x[channel][sample]).
    void idleRun (const float* const* x, int n) noexcept;

private:
    int channels = 0;
    int ringSize = 0;
    int mask = 0;
    std::vector<float> ring[2];
    int writePos = 0;
    double readPos = 0.0;      // fractional ring position of the reader
    double oldReadPos = 0.0;   // the reader being faded out during a splice
    int spliceLength = 1;      // 2 ms
    int spliceRemaining = 0;   // samples left of the running splice; 0 = none
    bool lockedToUnity = true; // after a reset the reader moves at exactly 1 until a period is known
    // The latest ring writes, up to ringSize, that gave both channels the same bits.
    int twinWrites = 0;

    // Raised-cosine weight of the new read by spliceRemaining (1 .. spliceLength).
    std::vector<double> spliceWeight;

    inline float read (int channel, double p) const noexcept;
    inline double advance (double q, int written, double rate) const noexcept;
    template <int numChannels>
    inline void processFrame (const float* x, float* y, double ratio, double period) noexcept;
};

inline float ClassicPath::read (int channel, double p) const noexcept
{
    // p >= 0, so truncation is the floor.
    const int i = (int) p;
    const double f = p - (double) i;
    const auto& r = ring[channel];
    return (float) ((double) r[(size_t) (i & mask)] * (1.0 - f) + (double) r[(size_t) ((i + 1) & mask)] * f);
}

// Moves a read pointer by rate, never past the sample after the one just written.
inline double ClassicPath::advance (double q, int written, double rate) const noexcept
{
    const double size = ringSize;
    double gap = written - q;
    while (gap > size * 0.5)
        gap -= size;
    while (gap < -size * 0.5)
        gap += size;
    gap += 1.0;
    q += gap < rate ? std::max (gap, 0.0) : rate;
    while (q >= size)
        q -= size;
    while (q < 0.0)
        q += size;
    return q;
}

template <int numChannels>
inline void ClassicPath::processFrame (const float* x, float* y, double ratio, double period) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        ring[c][(size_t) writePos] = x[c];
    const int written = writePos;
    double distance = written - readPos;
    if (distance < 0.0)
        distance += ringSize;

    if (period > 0.0)
    {
        lockedToUnity = false;
        if (spliceRemaining == 0)
        {
            if (distance < 3.0)
            {
                oldReadPos = readPos;
                spliceRemaining = spliceLength;
                readPos -= period;
            }
            else if (distance > spliceLength + period + 6.0)
            {
                oldReadPos = readPos;
                spliceRemaining = spliceLength;
                readPos += period;
            }
        }
    }

    double p = readPos;
    if (p < 0.0)
        p += ringSize;
    else if (p >= ringSize)
        p -= ringSize;
    if (spliceRemaining > 0)
    {
        double q = oldReadPos < 0.0 ? oldReadPos + ringSize : oldReadPos;
        const double g = spliceWeight[(size_t) spliceRemaining];
        for (int c = 0; c < numChannels; ++c)
            y[c] = (float) (read (c, p) * g + read (c, q) * (1.0 - g));
    }
    else
    {
        for (int c = 0; c < numChannels; ++c)
            y[c] = read (c, p);
    }

    const double rate = lockedToUnity ? 1.0 : ratio;
    if (spliceRemaining > 0)
    {
        oldReadPos = advance (oldReadPos, written, rate);
        --spliceRemaining;
    }
    readPos = advance (readPos, written, rate);
    writePos = (written + 1) & mask;
}

inline void ClassicPath::idle (const float* x) noexcept
{
    for (int c = 0; c < channels; ++c)
        ring[c][(size_t) writePos] = x[c];
    writePos = (writePos + 1) & mask;
    twinWrites = 0;
    readPos = oldReadPos = (double) ((writePos - latency) & mask);
    spliceRemaining = 0;
    lockedToUnity = true;
}
} // namespace vlk::engine
