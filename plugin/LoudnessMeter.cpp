/*
 * Measures loudness by running each channel through a K-weighting filter, summing the squares and
 * averaging them over 100 ms stretches. The running meter keeps the latest block means in a ring
 * and refreshes its reading whenever a block closes. The integrated meter stores one energy per
 * hop and does its gating only when asked for the result. Both carry filter state and a
 * part-filled stretch from call to call, so the input may be cut at any point.
 */
#include "LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vlk
{
void LoudnessMeter::prepare (double sampleRate) noexcept
{
    blockLength = std::max (1, (int) std::lround (0.1 * sampleRate));
    for (auto& f : filters)
        f.design (sampleRate);
    reset();
}

void LoudnessMeter::reset() noexcept
{
    for (auto& f : filters)
        f.reset();
    blocks.fill (0.0);
    write = filled = count = 0;
    sum = 0.0;
    outputLufs = -100.0f;
}

void LoudnessMeter::add (float left, float right, bool stereo) noexcept
{
    const double l = filters[0].process (left);
    sum += l * l;
    if (stereo)
    {
        const double r = filters[1].process (right);
        sum += r * r;
    }

    if (++count < blockLength)
        return;
    closeBlock();
}

void LoudnessMeter::addRun (const float* left, const float* right, bool stereo, int n) noexcept
{
    if (! stereo)
    {
        // In mono the right pointer is not read, and the energy counts once rather than twice.
        for (int i = 0; i < n; ++i)
            add (left[i], left[i], false);
        return;
    }

    addStereoRun (
        left, right, n, [] (int) {}, [] (int) {});
}

void LoudnessMeter::closeBlock() noexcept
{
    // A NaN or infinity would linger in the recursive filters and spoil later blocks too, so the
    // whole meter starts again from -100.
    if (! std::isfinite (sum))
    {
        reset();
        return;
    }

    blocks[(size_t) write] = sum / count;
    write = (write + 1) % (int) blocks.size();
    // Stops at the ring's size: 28 becomes 29, 29 becomes 30, and 30 is cut to 29 and becomes 30
    // again.
    filled = std::min (filled, (int) blocks.size() - 1) + 1;
    sum = 0.0;
    count = 0;

    double total = 0.0;
    // Writing starts at slot 0, so the first `filled` slots are the used ones even before the ring
    // has wrapped.
    for (int i = 0; i < filled; ++i)
        total += blocks[(size_t) i];
    const double mean = total / std::max (filled, 1);
    outputLufs = (float) dsp::loudnessLufs (mean);
}

// The size of sums comes from filters, so filters must stay declared first. A negative channel
// count gives no channels.
IntegratedLoudness::IntegratedLoudness (double sampleRate, int numChannels)
    : filters ((size_t) std::max (numChannels, 0))
    , sums (filters.size(), 0.0)
    , hop (std::max (1, (int) std::lround (0.1 * sampleRate)))
{
    for (auto& k : filters)
        k.design (sampleRate);
}

void IntegratedLoudness::add (const float* const* channels, int n)
{
    for (int start = 0; start < n;)
    {
        // Stops at the hop's end: with a hop of 4800 and 4000 already counted, 2000 samples run as
        // 800, then 1200.
        const int run = std::min (n - start, hop - count);
        for (size_t c = 0; c < filters.size(); ++c)
        {
            double sum = sums[c];
            for (int i = start; i < start + run; ++i)
            {
                const double y = filters[c].process (channels[c][i]);
                sum += y * y;
            }
            sums[c] = sum;
        }
        start += run;
        count += run;
        if (count == hop)
        {
            double energy = 0.0;
            for (auto& sum : sums)
            {
                energy += sum / hop;
                sum = 0.0;
            }
            hopEnergy.push_back (energy);
            count = 0;
        }
    }
}

float IntegratedLoudness::lufs() const
{
    const int blocksPerGate = 4; // 400 ms of 100 ms hops
    const int numHops = (int) hopEnergy.size();
    if (numHops < blocksPerGate || filters.empty())
        return -100.0f;

    std::vector<double> blocks;
    // Each hop starts a block while three more follow it, so 10 hops give 7 overlapping blocks.
    for (int h = 0; h + blocksPerGate <= numHops; ++h)
    {
        double z = 0.0;
        for (int j = 0; j < blocksPerGate; ++j)
            z += hopEnergy[(size_t) (h + j)];
        blocks.push_back (z / blocksPerGate);
    }

    auto gatedMean = [&] (double threshold)
    {
        double sum = 0.0;
        int above = 0;
        for (double z : blocks)
            if (z > threshold)
            {
                sum += z;
                ++above;
            }
        return above > 0 ? sum / above : 0.0;
    };

    // The loudness formula solved for energy at -70 LUFS, about 1.17e-7.
    const double absoluteGate = std::pow (10.0, (-70.0 + 0.691) / 10.0);
    const double ungated = gatedMean (absoluteGate);
    if (ungated <= 0.0)
        return -100.0f;
    // Ten LU down is a tenth of the energy. Some block is at least as loud as the mean, so the
    // second pass keeps at least one.
    const double relativeGate = ungated * std::pow (10.0, -10.0 / 10.0);
    const double gated = gatedMean (std::max (absoluteGate, relativeGate));
    return (float) dsp::loudnessLufs (gated);
}

float integratedLoudness (const float* const* channels, int numChannels, int numSamples, double sampleRate)
{
    IntegratedLoudness meter (sampleRate, numChannels);
    meter.add (channels, numSamples);
    return meter.lufs();
}
} // namespace vlk
