#include "SourceSelection.h"

#include "dsp/Float4.h"
#include "dsp/Float4Memory.h"
#include "dsp/Smoothing.h"
#include "sorn/Lanes4.h"

#include <algorithm>
#include <cmath>

namespace vlk::engine
{
namespace
{
    using dsp::Float4;
    using dsp::load4;

    // Energies are compared against 1e-7 and against each other by factors up to 10000, so
    // values below 1e-15 decide nothing; clearing them keeps silence free of subnormals, and
    // clearing a non-finite value lets the selection recover from one bad input sample.
    void settle (float& energy) noexcept
    {
        if (! (energy > 1e-15f) || ! std::isfinite (energy))
            energy = 0.0f;
    }
} // namespace

void SourceSelection::prepare (double sampleRate) noexcept
{
    msSmoothing = (float) (1.0 - std::exp (-32.0 / (0.2 * sampleRate)));
    lrSmoothing = (float) (1.0 - std::exp (-32.0 / (0.5 * sampleRate)));
    fadeStep = (float) (1.0 / (0.01 * sampleRate));
    reset();
}

void SourceSelection::reset() noexcept
{
    midEnergy = sideEnergy = leftEnergy = rightEnergy = 0.0f;
    sumLL = sumRR = sumLR = 0.0f;
    count = 0;
    mode = previousMode = mid;
    fade = 1.0f;
}

void SourceSelection::endPeriod() noexcept
{
    sumLL /= 32.0f;
    sumRR /= 32.0f;
    sumLR /= 32.0f;
    // Mean energies of (L + R) / 2 and (L - R) / 2.
    const float m = (2.0f * sumLR + sumLL + sumRR) / 4.0f;
    const float s = (-2.0f * sumLR + sumLL + sumRR) / 4.0f;
    midEnergy += (m - midEnergy) * msSmoothing;
    sideEnergy += (s - sideEnergy) * msSmoothing;
    leftEnergy += (sumLL - leftEnergy) * lrSmoothing;
    rightEnergy += (sumRR - rightEnergy) * lrSmoothing;
    for (float* e : { &midEnergy, &sideEnergy, &leftEnergy, &rightEnergy })
        settle (*e);
    sumLL = sumRR = sumLR = 0.0f;
    count = 0;
    choose();
}

void SourceSelection::processRun (const float* l, const float* r, float* out, int n) noexcept
{
    for (int i = 0; i < n;)
    {
        const int len = std::min (n - i, 32 - count);
        // Four samples' products at a time, turned so that each sample's three products share
        // one vector, which the sums take in turn.
        Float4 sums { sumLL, sumRR, sumLR, 0.0f };
        int j = i;
        for (; j + 4 <= i + len; j += 4)
        {
            const Float4 a = load4 (l + j), b = load4 (r + j);
            Float4 products[4] { a * a, b * b, a * b, Float4 {} };
            sorn::dsp::transpose4 (products);
            for (const auto& p : products)
                sums += p;
        }
        sumLL = sums[0];
        sumRR = sums[1];
        sumLR = sums[2];
        for (; j < i + len; ++j)
        {
            sumLL += l[j] * l[j];
            sumRR += r[j] * r[j];
            sumLR += l[j] * r[j];
        }
        count += len;
        if (count >= 32)
        {
            // The sample that ends a period already takes the source chosen from it.
            pickRun (l + i, r + i, out + i, len - 1);
            endPeriod();
            pickRun (l + i + len - 1, r + i + len - 1, out + i + len - 1, 1);
        }
        else
        {
            pickRun (l + i, r + i, out + i, len);
        }
        i += len;
    }
}

void SourceSelection::pickRun (const float* l, const float* r, float* out, int n) noexcept
{
    int i = 0;
    for (; i < n && fade < 1.0f; ++i)
        out[i] = fadeFrom (pick (mode, l[i], r[i]), l[i], r[i]);
    switch (mode)
    {
        case side:
            for (; i < n; ++i)
                out[i] = (l[i] - r[i]) * 0.5f;
            break;
        case left:
            std::copy (l + i, l + n, out + i);
            break;
        case right:
            std::copy (r + i, r + n, out + i);
            break;
        default:
            for (; i < n; ++i)
                out[i] = (l[i] + r[i]) * 0.5f;
            break;
    }
}

float SourceSelection::fadeFrom (float x, float l, float r) noexcept
{
    fade = std::min (fade + fadeStep, 1.0f);
    const float from = pick (previousMode, l, r);
    return from + (x - from) * vlk::dsp::raisedCosine (fade);
}

int SourceSelection::midSideRule() const noexcept
{
    if (midEnergy + sideEnergy <= 1e-7f)
        return mode == side ? side : mid;
    if (mode == side)
        return midEnergy < sideEnergy ? side : mid;
    return 4.0f * midEnergy < sideEnergy ? side : mid;
}

void SourceSelection::choose() noexcept
{
    const bool sided = mode == left || mode == right;
    int chosen;
    if (lrModesAllowed)
    {
        // A hard-panned mono track (one side 40 dB above the other) feeds from its loud side,
        // and stays there until the quiet side comes within 30 dB or the track falls silent.
        const float hi = std::max (leftEnergy, rightEnergy);
        const float lo = std::min (leftEnergy, rightEnergy);
        if (hi > 1e-7f && lo * 10000.0f < hi && ! sided)
            chosen = rightEnergy < leftEnergy ? left : right;
        else if (sided && (hi <= 1e-7f || hi > 1000.0f * lo))
            chosen = mode;
        else
            chosen = midSideRule();
    }
    else
    {
        chosen = sided ? mid : midSideRule();
    }

    if (chosen != mode && fade >= 1.0f)
    {
        previousMode = mode;
        mode = chosen;
        fade = 0.0f;
    }
}
} // namespace vlk::engine
