/*
 * Compares the two channels' mean power block by block in detect, which only sets target, while
 * apply moves mix towards it and blends the samples. detect has to see a block before apply has
 * filled it, or the copied sound would count as a second live side and confirm stereo.
 */
#include "StereoRepair.h"

#include "engine/dsp/Smoothing.h"

#include <algorithm>
#include <cmath>

namespace vlk
{
void StereoRepair::prepare (double sampleRate) noexcept
{
    liveSide = candidateSide = -1;
    candidateRun = 0;
    stereoConfirmed = false;
    mix = target = 0.0f;
    step = 1.0f / (float) std::max (0.02 * sampleRate, 1.0);
    minRun = std::max (1, (int) std::lround (0.5 * sampleRate));
}

void StereoRepair::confirmStereo() noexcept
{
    stereoConfirmed = true;
    target = 0.0f;
}

void StereoRepair::detect (const float* left, const float* right, int numSamples) noexcept
{
    if (stereoConfirmed || numSamples <= 0)
        return;

    double p0 = 0.0, p1 = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        p0 += (double) left[i] * left[i];
        p1 += (double) right[i] * right[i];
    }
    p0 /= numSamples;
    p1 /= numSamples;

    const double loud = std::max (p0, p1);
    // Mean power 1e-7 is -70 dB. Returning here leaves candidateRun as it is, so a pause neither
    // lengthens nor restarts the run.
    if (loud < 1e-7)
        return; // a silent block tells nothing

    if (std::min (p0, p1) > 0.0001 * loud)
    {
        confirmStereo();
        return;
    }

    const int side = p0 < p1 ? 1 : 0;
    // Sound on the side that was silent means both channels are in use, so the fill is withdrawn.
    if (liveSide >= 0 && side != liveSide)
    {
        confirmStereo();
        return;
    }

    // A change of side restarts the count with this block. At 48 kHz minRun is 24000, reached by
    // the 47th block of 512.
    candidateRun = candidateSide == side ? candidateRun + numSamples : numSamples;
    candidateSide = side;
    if (liveSide < 0 && candidateRun >= minRun)
    {
        liveSide = side;
        target = 1.0f;
    }
}

void StereoRepair::apply (float* left, float* right, int numSamples) noexcept
{
    if (! active())
        return;

    const float* live = liveSide == 0 ? left : right;
    float* other = liveSide == 0 ? right : left;
    int i = 0;
    for (; i < numSamples && mix != target; ++i)
    {
        mix = dsp::moveToward (mix, target, step);
        const float g = dsp::fadeWeight (mix);
        other[i] += (live[i] - other[i]) * g;
    }
    // At its target the fade rests, and so does its weight: the rest in one pass.
    const float g = dsp::fadeWeight (mix);
    for (; i < numSamples; ++i)
        other[i] += (live[i] - other[i]) * g;

    // Cleared only after the fade out has ended: active() needs liveSide, so clearing it sooner
    // would cut the fade short with a jump.
    if (mix <= 0.0f && target <= 0.0f)
        liveSide = -1;
}
} // namespace vlk
