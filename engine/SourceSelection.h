#pragma once

namespace vlk::engine
{
// Picks the mono signal that feeds an effect from a stereo input: mid, side, or (when
// allowed) the one loud side of a hard-panned track. Energies are measured over 32-sample
// periods; a change of source crossfades over 10 ms with a raised cosine.
// Audio thread only.
struct SourceSelection
{
    enum Mode
    {
        mid = 0,
        side = 1,
        left = 2,
        right = 3
    };

    float msSmoothing = 0.0f; // per 32-sample period, 0.2 s time constant
    float lrSmoothing = 0.0f; // per 32-sample period, 0.5 s time constant
    float fadeStep = 0.0f;    // per sample, 10 ms fade
    float midEnergy = 0.0f, sideEnergy = 0.0f, leftEnergy = 0.0f, rightEnergy = 0.0f;
    float sumLL = 0.0f, sumRR = 0.0f, sumLR = 0.0f;
    int count = 0;
    int mode = mid, previousMode = mid;
    float fade = 1.0f;
    bool lrModesAllowed = true;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // One stereo sample in, the selected source out.
    float process (float l, float r) noexcept
    {
        sumLL += l * l;
        sumRR += r * r;
        sumLR += l * r;
        if (++count >= 32)
            endPeriod();
        const float x = pick (mode, l, r);
        return fade >= 1.0f ? x : fadeFrom (x, l, r);
    }

    // process for n samples, with the same output bit for bit: the sums of each period
    // first, then the picks, one source at a time while no crossfade runs.
    void processRun (const float* l, const float* r, float* out, int n) noexcept;

private:
    // The picks of n samples within one period.
    void pickRun (const float* l, const float* r, float* out, int n) noexcept;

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

    // The energies of a finished 32-sample period, and the choice they lead to.
    void endPeriod() noexcept;
    // The crossfade from the previous source to x.
    float fadeFrom (float x, float l, float r) noexcept;
    void choose() noexcept;
    int midSideRule() const noexcept;
};
} // namespace vlk::engine
