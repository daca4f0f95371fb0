#pragma once

#include "dsp/Smoothing.h"

#include <algorithm>
#include <cmath>

namespace vlk::engine
{
// Picks the mono source an effect is fed from in a stereo track: the mid signal, the side
// signal of a strongly out-of-phase input, or (when allowed) the loud side of a hard-panned
// vocal. Energies are measured in 32-sample blocks; a change of source crossfades over 10 ms.
// Audio thread only.
struct StereoSource
{
    enum Mode : int
    {
        mid = 0,
        side = 1,
        left = 2,
        right = 3
    };

    float msSmoothing = 0.0f, lrSmoothing = 0.0f, fadeStep = 0.0f;
    float midEnergy = 0.0f, sideEnergy = 0.0f, leftEnergy = 0.0f, rightEnergy = 0.0f;
    float sumLL = 0.0f, sumRR = 0.0f, sumLR = 0.0f;
    int count = 0;
    int mode = mid, previousMode = mid;
    float fade = 1.0f;
    bool lrModesAllowed = true;

    void prepare (double sampleRate) noexcept
    {
        msSmoothing = (float) (1.0 - std::exp (-32.0 / (0.2 * sampleRate)));
        lrSmoothing = (float) (1.0 - std::exp (-32.0 / (0.5 * sampleRate)));
        fadeStep = (float) (1.0 / (0.01 * sampleRate));
        reset();
    }

    void reset() noexcept
    {
        midEnergy = sideEnergy = leftEnergy = rightEnergy = 0.0f;
        sumLL = sumRR = sumLR = 0.0f;
        count = 0;
        mode = previousMode = mid;
        fade = 1.0f;
    }

    float process (float l, float r) noexcept
    {
        sumLL += l * l;
        sumRR += r * r;
        sumLR += l * r;
        if (++count == 32)
            endOfEnergyBlock();

        const float now = pick (mode, l, r);
        if (fade >= 1.0f)
            return now;
        fade = std::min (fade + fadeStep, 1.0f);
        const float before = pick (previousMode, l, r);
        return before + (now - before) * vlk::dsp::raisedCosine (fade);
    }

private:
    static float pick (int m, float l, float r) noexcept
    {
        switch (m)
        {
            case side:
                return (l - r) * 0.5f;
            case left:
                return l;
            case right:
                return r;
            default:
                return (l + r) * 0.5f;
        }
    }

    void endOfEnergyBlock() noexcept
    {
        const float ll = sumLL / 32.0f, rr = sumRR / 32.0f, lr = sumLR / 32.0f;
        sumLL = sumRR = sumLR = 0.0f;
        count = 0;
        // Mean energies of (L + R) / 2 and (L - R) / 2.
        const float m = (2.0f * lr + ll + rr) / 4.0f;
        const float s = (-2.0f * lr + ll + rr) / 4.0f;
        midEnergy += (m - midEnergy) * msSmoothing;
        sideEnergy += (s - sideEnergy) * msSmoothing;
        leftEnergy += (ll - leftEnergy) * lrSmoothing;
        rightEnergy += (rr - rightEnergy) * lrSmoothing;

        const int next = chooseMode();
        if (next != mode && fade >= 1.0f)
        {
            previousMode = mode;
            mode = next;
            fade = 0.0f;
        }
    }

    int chooseMode() const noexcept
    {
        const bool sided = mode == left || mode == right;
        if (lrModesAllowed)
        {
            const float hi = std::max (leftEnergy, rightEnergy), lo = std::min (leftEnergy, rightEnergy);
            // One side at least 40 dB above the other: feed from it; stay until the gap
            // closes below 30 dB or the input falls silent.
            if (hi > 1e-7f && lo * 10000.0f < hi && ! sided)
                return rightEnergy < leftEnergy ? left : right;
            if (sided && (hi <= 1e-7f || hi > 1000.0f * lo))
                return mode;
        }
        else if (sided)
        {
            return mid;
        }
        return midSideMode();
    }

    int midSideMode() const noexcept
    {
        if (midEnergy + sideEnergy <= 1e-7f)
            return mode == side ? side : mid;
        if (mode == side)
            return midEnergy < sideEnergy ? side : mid;
        return 4.0f * midEnergy < sideEnergy ? side : mid;
    }
};
} // namespace vlk::engine
