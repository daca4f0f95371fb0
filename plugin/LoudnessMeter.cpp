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
        for (int i = 0; i < n; ++i)
            add (left[i], left[i], false);
        return;
    }

    addStereoRun (
        left, right, n, [] (int) {}, [] (int) {});
}

void LoudnessMeter::closeBlock() noexcept
{
    if (! std::isfinite (sum))
    {
        reset();
        return;
    }

    blocks[(size_t) write] = sum / count;
    write = (write + 1) % (int) blocks.size();
    filled = std::min (filled, (int) blocks.size() - 1) + 1;
    sum = 0.0;
    count = 0;

    double total = 0.0;
    for (int i = 0; i < filled; ++i)
        total += blocks[(size_t) i];
    const double mean = total / std::max (filled, 1);
    outputLufs = (float) dsp::loudnessLufs (mean);
}

float integratedLoudness (const float* const* channels, int numChannels, int numSamples, double sampleRate)
{
    const int hop = std::max (1, (int) std::lround (0.1 * sampleRate));
    const int blocksPerGate = 4; // 400 ms of 100 ms hops
    const int numHops = numSamples / hop;
    if (numHops < blocksPerGate || numChannels < 1)
        return -100.0f;

    std::vector<double> hopEnergy ((size_t) numHops, 0.0);
    for (int c = 0; c < numChannels; ++c)
    {
        dsp::KWeighting k;
        k.design (sampleRate);
        for (int h = 0; h < numHops; ++h)
        {
            double sum = 0.0;
            for (int i = h * hop; i < (h + 1) * hop; ++i)
            {
                const double y = k.process (channels[c][i]);
                sum += y * y;
            }
            hopEnergy[(size_t) h] += sum / hop;
        }
    }

    std::vector<double> blocks;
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
        int count = 0;
        for (double z : blocks)
            if (z > threshold)
            {
                sum += z;
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    };

    const double absoluteGate = std::pow (10.0, (-70.0 + 0.691) / 10.0);
    const double ungated = gatedMean (absoluteGate);
    if (ungated <= 0.0)
        return -100.0f;
    const double relativeGate = ungated * std::pow (10.0, -10.0 / 10.0);
    const double gated = gatedMean (std::max (absoluteGate, relativeGate));
    return (float) dsp::loudnessLufs (gated);
}
} // namespace vlk
