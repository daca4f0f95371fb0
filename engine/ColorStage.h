#pragma once

#include "dsp/Float4.h"
#include "dsp/LinearRamp.h"
#include "dsp/OnePoleTilt.h"
#include "tosk/Biquad.h"
#include "tosk/SpaceHarmonics.h"

#include <array>

namespace vlk::engine
{
// Saturation curve, tone tilt, band-split harmonics and dry/wet mix, then the air shelf.
// Runs on the audio thread inside the chain, and standalone on any one thread when the
// chain's static tone is rendered: all state is in the object, nothing is shared.
class ColorStage
{
public:
    struct StageParams
    {
        bool satOn = true;
        int satType = 1; // 0 Tape, 1 Tube, 2 Present
        float satDrive = 0.25f;
        float satTone = 0.0f;
        float satMix = 1.0f;
        bool airOn = true;
        float airAmt = 0.3f;      // the shelf gain is 6 x airAmt dB
        float airFreq = 12000.0f; // Hz
    };

    int revision = 2; // kept for the chain; the colour laws do not depend on it
    StageParams params;

    // Designs every filter for the rate and clears all state; the next block snaps every
    // fade and ramp to its setting. Allocates nothing.
    void prepare (double sampleRate, int numChannels);
    void setRevision (int newRevision) { revision = newRevision; }

    // Processes the first numChannels (1 or 2, as prepared) channels in place.
    void process (float* const* channels, int numSamples);

    // Runs a steady stereo stretch one channel after the other with the library's tanh (the
    // reference form) instead of both channels' harmonics side by side and the curve four
    // samples at once with dsp::tanh4; the outputs differ by rounding only.
    bool referenceForm = false;

private:
    using Ramp = dsp::LinearRamp;

    // One saturation curve at one drive, with its per-drive constants worked out.
    struct Curve
    {
        int type = 1;
        bool identity = true;
        float scale = 1.0f;  // s (Tape, Tube) or m (Present)
        float offset = 0.0f; // tanh (0.15 s): keeps c(0) = 0
        float quad = 0.0f;   // 0.08 M (Present)
        float vertex = 0.0f; // input below which the Present polynomial turns back (Present)

        static Curve make (int type, float drive) noexcept;
        float apply (float x) const noexcept;
        // apply for four samples, with dsp::tanh4 for std::tanh and the offset of that tanh
        // (offset4, from offset4For) so that the curve still passes through 0.
        dsp::Float4 apply4 (dsp::Float4 x, float offset4) const noexcept;
        float offset4For() const noexcept;
    };

    static constexpr int kPeriod = 32;              // samples between coefficient updates, on the stream's grid
    static constexpr int kSteadyRun = 16 * kPeriod; // the longest stretch runSteady takes

    void acceptParams() noexcept;
    void setUpBlock() noexcept;
    void updateCoefficients() noexcept;
    bool isSteady() const noexcept;
    bool coefficientsCurrent() const noexcept;
    void endOfPeriod() noexcept;
    template <bool moving> void run (float* const* ch, int start, int length) noexcept;
    // run<false> for two channels, their harmonics side by side, over a stretch of up to
    // kSteadyRun samples whose period ends before its last sample (the first after firstEnd
    // samples) flush the states as endOfPeriod does.
    void runSteady (float* const* ch, int start, int length, int firstEnd) noexcept;

    double sampleRate = 48000.0;
    int channels = 2;
    int rampSamples = 960;
    bool initialised = false;
    StageParams accepted; // params made finite and limited to their ranges

    tosk::dsp::SpaceHarmonics harmonics;
    std::array<dsp::OnePoleTilt, 2> tilt; // split at 1200 Hz
    std::array<tosk::dsp::Biquad, 2> air;
    float lastTone = 1e9f, lastAirDb = -1.0f, lastAirFreq = -1.0f;
    float harmAmount = 0.0f, harmTarget = 0.0f;

    float satFade = 0.0f, satFadeStep = 1.0f;
    bool satActive = false;
    float airFade = 0.0f, airFadeStep = 1.0f;
    bool airActive = false;
    float typeFade = 1.0f, typeFadeStep = 1.0f;
    int typeNow = 1, typePrev = 1;

    Ramp drive;   // 3 x satDrive
    Ramp mix;     // satMix
    Ramp tone;    // satTone
    Ramp airDb;   // 6 x airAmt
    Ramp airFreq; // Hz

    int phase = 0; // position inside the coefficient period, carried across blocks
};
} // namespace vlk::engine
