#pragma once

#include "dsp/Float4.h"
#include "dsp/Sections4.h"
#include "dsp/Tdf2Section.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace vlk::engine
{
// Finds breaths: unvoiced, noise-like passages well below the recent voice and well above
// the noise floor. Voicing comes from a normalised autocorrelation of a 2 kHz band decimated
// to about 8 kHz (lags for 55..1300 Hz); the noise floor is the quietest 100 ms of the last
// 1.5 s. Audio thread only; owned and prepared by InputStage.
class BreathDetectorV2
{
public:
    // What a tick compares against and applies, set by the owner at each block start.
    struct Settings
    {
        float relativeThreshold = 0.1f;  // a breath lies at or below this share of the voice peak
        float relativeThreshold6 = 0.2f; // and ends above this share (6 dB higher)
        float reduction = 0.6f;          // linear gain during a breath
        bool applied = true;             // false: detect only, the target stays 1
    };

    // Sizes the rings (allocating only when a size changes) and starts over: noise floor 1,
    // voice peak 0, a 20 ms warm-up. A rate that is not above 0 is taken as 48000.
    void prepare (double sampleRate);

    // One sample of each channel; for mono pass stereo = false (right is then ignored and the
    // left channel counts twice). On tick samples (every samplesPerTick) `target` becomes the
    // reduction while a breath is active and applied, else 1; between ticks it is left alone.
    // Runs the six band filters one after another: the reference form of processRun.
    void process (float left, float right, bool stereo, const Settings& settings, float& target) noexcept;

    // process for n samples of each channel (right is read only when stereo), calling
    // use (i, target) after each sample i with `target` as process leaves it. The band filters
    // run side by side in vectors with their states in registers (three for two channels, a
    // run's second sections a sample behind its first, two for one), each tick's decimated
    // steps after its filters; the results are those of process bit for bit. `use` runs in the
    // filters' loop, so the caller's own per-sample work overlaps theirs.
    template <typename Use>
    void processRun (const float* left, const float* right, int n, bool stereo, const Settings& settings, float& target,
                     Use&& use) noexcept
    {
        for (int i = 0; i < n;)
        {
            const int m = std::min ({ n - i, samplesPerTick - tickCount, kMaxRun });
            // One signal in both channels, whose filters hold the same bits: the left channel's
            // bands are the right's too. Each form has one call, so both inline into the caller
            // (whose locals then stay in registers).
            const bool twin =
                stereo && std::memcmp (left + i, right + i, sizeof (float) * (size_t) m) == 0 && bandsTwin();
            if (stereo && ! twin)
            {
                bandsRun<true> (left + i, right + i, i, m, settings, target, use, true);
            }
            else
            {
                bandsRun<false> (left + i, left + i, i, m, settings, target, use, twin);
                if (twin)
                    copyTwinBands();
            }
            i += m;
        }
    }

    // Smoothing of the applied gain toward the target: rising (1.5 ms) and falling (0.002 per
    // sample at 48 kHz).
    float riseCoeff() const noexcept { return rise; }
    float fallCoeff() const noexcept { return fall; }

    int tickLength() const noexcept { return samplesPerTick; }

private:
    using Sections4 = dsp::Sections4;

    // The longest run bandsRun takes.
    static constexpr int kMaxRun = 64;
    // processRun's samples start .. start + n (at most kMaxRun, ending at or before the next
    // tick), from left[0] and right[0]: their filters and powers, then the decimated steps
    // (of two channels where stereoSteps) that fell within them and the tick when it is due.
    template <bool stereo, typename Use>
    void bandsRun (const float* left, const float* right, int start, int n, const Settings& settings, float& target,
                   Use& use, bool stereoSteps) noexcept;
    // Whether the right channel's band filters hold the same bits as the left's.
    bool bandsTwin() const noexcept;
    // The left channel's band filter states into the right's.
    void copyTwinBands() noexcept;
    void decimatedStep (float lowL, float lowR, bool stereo) noexcept;
    // Brings the correlation up to date with the pending steps.
    void updateCorrelation() noexcept;
    void tick (const Settings& settings, float& target) noexcept;
    float periodicity() noexcept;
    // The largest r * r / norm over the lags that count, by a single-precision screen and the
    // double-precision ratio of the few lags near the top; -1 where the screen cannot decide.
    double screenedBest (const float* pastEnergy) noexcept;
    double exactBest (const float* pastEnergy) const noexcept;
    void flushStates() noexcept;

    // Per channel, the 150 Hz high-pass at the decimated rate.
    struct Channel
    {
        dsp::SectionState<float> periodHp;
        float previousLow = 0.0f; // the low-pass output at the previous decimated sample
    };

    // Per channel, the 2 kHz decimation low-pass (two sections), the 4 kHz..10 kHz high band
    // and the 1..4 kHz mid band (two sections each), the first sections in `first` and the
    // second in `second`, lane by lane: group 0 holds the high, mid and low band of the left
    // channel and the high band of the right, group 1 the mid and low band of the right.
    std::array<Sections4, 2> first, second;

    dsp::SectionCoeffs<float> periodHp;
    std::array<Channel, 2> channel;

    int samplesPerTick = 48, decimation = 6, minLag = 6, maxLag = 146, ringLength = 147;
    double tickSeconds = 0.001;
    float preEmphasis = 0.0f, correlationLeak = 0.0f;
    float levelCoeff = 0.0f, fastCoeff = 0.0f, bandCoeff = 0.0f;
    float fall = 0.0f, rise = 0.0f, periodicitySmoothing = 0.0f, peakDecay = 0.0f;
    int ticksPerSlot = 100, warmUpTicks = 20;

    // Decimated samples of each channel and decimated energies, every value stored twice,
    // ringLength apart, so any lag up to maxLag reads without wrapping. The rings are written
    // backwards (ringPos counts down), so the values `lag` steps back lie at ringPos + lag, in
    // the order of the correlation's lags.
    std::vector<float> ringL, ringR, energyRing;
    std::vector<float> correlation; // indexed by lag, 0..maxLag
    std::vector<float> screen;      // the screened ratios of periodicity, from minLag
    float energy = 0.0f;
    int decimationCount = 0, tickCount = 0, ringPos = 0;

    // Decimated steps not yet added to the correlation, which only a tick reads: each pass over
    // the lags then takes several steps, every lag's updates in the order of the steps. The
    // rings are kMaxPending longer than the lags need, so a pending step's past stays in them.
    struct PendingStep
    {
        float zL, zR;
        int position; // ringPos at the step
    };
    static constexpr int kMaxPending = 16;
    std::array<PendingStep, kMaxPending> pending {};
    int pendingSteps = 0;
    bool pendingStereo = true;
    int twinSteps = 0; // the latest steps, up to ringLength, of two channels with the same bits

    float levelPower = 0.0f, fastPower = 0.0f, highPower = 0.0f, midPower = 0.0f;
    float smoothedPeriodicity = 0.0f;
    float voicePeak = 0.0f;
    double unvoicedSeconds = 1e9;
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0; // breath rule timers, seconds
    bool active = false, broadbandOnly = false;
    float runningPeak = 0.0f;
    double sibilanceSeconds = 0.0;

    static constexpr int slotCount = 15;
    std::array<float, slotCount> slotMinima {};
    float slotMinimum = 1.0f;
    int slotTicks = 0, slotIndex = 0, warmUp = 20;
    std::array<float, 8> recentLevels {};
    int recentIndex = 0;
};
template <bool stereo, typename Use>
void BreathDetectorV2::bandsRun (const float* left, const float* right, int start, int n, const Settings& settings,
                                 float& target, Use& use, bool stereoSteps) noexcept
{
    using dsp::Float4;
    // Group 0 holds the high, mid and low band of the left channel and the high band of the
    // right (run on the left for one channel, and ignored), group 1 the mid and low band of the
    // right; the four powers (the level twice, the high and the mid band) sit in one vector,
    // each lane with the arithmetic of process.
    Sections4 first0 = first[0], second0 = second[0], first1 = first[1], second1 = second[1];
    Float4 powers { levelPower, fastPower, highPower, midPower };
    const Float4 coeffs { levelCoeff, fastCoeff, bandCoeff, bandCoeff };
    float lowL[kMaxRun], lowR[kMaxRun];
    int steps = 0, count = decimationCount;
    // The tick sample's target is known only after the tick.
    const bool ticks = tickCount + n >= samplesPerTick;
    const int beforeTick = ticks ? n - 1 : n;
    // The powers and the decimation of sample i from its band outputs.
    auto collect = [&] (int i, Float4 one, float midRight, float lowRight) noexcept
    {
        const float l = left[i], r = stereo ? right[i] : l;
        const Float4 x { l, l, one[0], one[1] };
        const Float4 y = stereo ? Float4 { r, r, one[3], midRight } : x;
        powers += coeffs * ((x * x + y * y) * 0.5f - powers);
        if (++count >= decimation)
        {
            count = 0;
            lowL[steps] = one[2];
            lowR[steps] = stereo ? lowRight : one[2];
            ++steps;
        }
    };
    if constexpr (stereo)
    {
        // Skewed: at step t the first sections take sample t and the second sections sample
        // t - 1, so a step's sections are independent and the right channel's mid and low band
        // fill one vector (their first sections in lanes 0 and 1, their second in 2 and 3); the
        // first step only enters and the closing one only leaves.
        auto joined = [] (Float4 firsts, Float4 seconds) noexcept
        { return __builtin_shufflevector (firsts, seconds, 0, 1, 4, 5); };
        Sections4 right1;
        right1.b0 = joined (first1.b0, second1.b0);
        right1.b1 = joined (first1.b1, second1.b1);
        right1.b2 = joined (first1.b2, second1.b2);
        right1.a1 = joined (first1.a1, second1.a1);
        right1.a2 = joined (first1.a2, second1.a2);
        right1.s1 = joined (first1.s1, second1.s1);
        right1.s2 = joined (first1.s2, second1.s2);

        Float4 firstOut = first0.process (Float4 { left[0], left[0], left[0], right[0] });
        Float4 rightOut;
        {
            const Float4 kept1 = right1.s1, kept2 = right1.s2;
            rightOut = right1.process (Float4 { right[0], right[0], 0.0f, 0.0f });
            right1.s1 = __builtin_shufflevector (right1.s1, kept1, 0, 1, 6, 7);
            right1.s2 = __builtin_shufflevector (right1.s2, kept2, 0, 1, 6, 7);
        }
        if (0 < beforeTick)
            use (start, target);
        for (int i = 1; i < n; ++i)
        {
            const float l = left[i], r = right[i];
            const Float4 one = second0.process (firstOut);
            rightOut = right1.process (__builtin_shufflevector (Float4 { r, r, 0.0f, 0.0f }, rightOut, 0, 1, 4, 5));
            firstOut = first0.process (Float4 { l, l, l, r });
            collect (i - 1, one, rightOut[2], rightOut[3]);
            if (i < beforeTick)
                use (start + i, target);
        }
        const Float4 one = second0.process (firstOut);
        {
            const Float4 kept1 = right1.s1, kept2 = right1.s2;
            rightOut = right1.process (__builtin_shufflevector (Float4 {}, rightOut, 0, 1, 4, 5));
            right1.s1 = __builtin_shufflevector (kept1, right1.s1, 0, 1, 6, 7);
            right1.s2 = __builtin_shufflevector (kept2, right1.s2, 0, 1, 6, 7);
        }
        collect (n - 1, one, rightOut[2], rightOut[3]);

        first1.s1 = __builtin_shufflevector (right1.s1, first1.s1, 0, 1, 6, 7);
        first1.s2 = __builtin_shufflevector (right1.s2, first1.s2, 0, 1, 6, 7);
        second1.s1 = __builtin_shufflevector (right1.s1, second1.s1, 2, 3, 6, 7);
        second1.s2 = __builtin_shufflevector (right1.s2, second1.s2, 2, 3, 6, 7);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float l = left[i];
            collect (i, second0.process (first0.process (Float4 { l, l, l, l })), 0.0f, 0.0f);
            if (i < beforeTick)
                use (start + i, target);
        }
    }
    first[0] = first0;
    second[0] = second0;
    first[1] = first1;
    second[1] = second1;
    levelPower = powers[0];
    fastPower = powers[1];
    highPower = powers[2];
    midPower = powers[3];
    decimationCount = count;

    for (int k = 0; k < steps; ++k)
        decimatedStep (lowL[k], lowR[k], stereoSteps);
    tickCount += n;
    if (ticks)
    {
        tickCount = 0;
        tick (settings, target);
        use (start + n - 1, target);
    }
}
} // namespace vlk::engine
