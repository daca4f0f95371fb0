#pragma once

#include "dsp/Float4.h"
#include "dsp/Tdf2Section.h"

#include <array>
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
    void process (float left, float right, bool stereo, const Settings& settings, float& target) noexcept;

    // Smoothing of the applied gain toward the target: rising (1.5 ms) and falling (0.002 per
    // sample at 48 kHz).
    float riseCoeff() const noexcept { return rise; }
    float fallCoeff() const noexcept { return fall; }

    int tickLength() const noexcept { return samplesPerTick; }

    // Runs the six band filters of each sample one after another (the reference form) instead
    // of side by side in two vectors; both give the same results bit for bit.
    bool referenceForm = false;

private:
    // Four second-order sections side by side, one per lane, each with its own coefficients
    // and state (transposed direct form II, as dsp::SectionState).
    struct Sections4
    {
        dsp::Float4 b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, s1 {}, s2 {};

        void set (int lane, const dsp::SectionCoeffs<float>& coeffs) noexcept;
        dsp::Float4 process (dsp::Float4 x) noexcept
        {
            const dsp::Float4 y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
        float processLane (int lane, float x) noexcept
        {
            const float y = b0[lane] * x + s1[lane];
            s1[lane] = b1[lane] * x - a1[lane] * y + s2[lane];
            s2[lane] = b2[lane] * x - a2[lane] * y;
            return y;
        }
        void flush() noexcept
        {
            dsp::flushTiny4 (s1);
            dsp::flushTiny4 (s2);
        }
    };

    void decimatedStep (float lowL, float lowR, bool stereo) noexcept;
    void tick (const Settings& settings, float& target) noexcept;
    float periodicity() const noexcept;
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
    // ringLength apart, so any lag up to maxLag reads without wrapping.
    std::vector<float> ringL, ringR, energyRing;
    std::vector<float> correlation; // indexed by lag, 0..maxLag
    float energy = 0.0f;
    int decimationCount = 0, tickCount = 0, ringPos = 0;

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
} // namespace vlk::engine
