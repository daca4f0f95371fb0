#pragma once

#include "dsp/Float4.h"
#include "dsp/Tdf2Section.h"
#include "dsp/VectorMath.h"
#include "qirel/SectionDesign.h"

#include <array>
#include <cstddef>

namespace vlk::engine
{
// Five-band EQ, dynamic de-harsh (six bell cuts between 2.2 and 8.8 kHz) and a de-esser
// (fourth-order high shelf), run on a 32-sample control period. The owner cuts each block
// into chunks that never cross a period: detect, then render, and endOfPeriod after every
// full period (VelkorEngine::runShape).
// Audio thread only (prepare from the owner's prepare); readouts are copied out after a block.
class ShapeStage
{
public:
    struct StageParams
    {
        std::array<bool, 5> eqOn { false, false, false, false, false };
        std::array<float, 5> eqFreq { 120.0f, 350.0f, 1200.0f, 4000.0f, 10000.0f }; // Hz
        std::array<float, 5> eqGain { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };               // dB
        std::array<float, 5> eqQ { 0.9f, 0.9f, 0.9f, 0.9f, 0.9f };
        int eq1Type = 0; // 0 shelf, 1 bell, 2 cut
        int eq5Type = 0;
        bool dhOn = true;
        float dhAmt = 0.35f;  // 0..1: at most 10 dB of cut at 1
        float dhSpeed = 0.5f; // 0..1
        bool deOn = true;
        float deAmt = 0.4f;     // 0..1: at most 14 dB of de-essing at 1
        float deFreq = 6500.0f; // Hz
        bool deListen = false;
    };

    struct Readouts
    {
        std::array<float, 6> harshCutDb {}; // dB, at most 0, per detector band
        float deEssGain = 1.0f;             // linear
    };

    static constexpr int periodLength = 32; // samples
    static constexpr int numBands = 5;
    static constexpr int numHarshBands = 6;

    int revision = 2;
    StageParams params;

    // A rate of 0 or below means 48000; channels are limited to 1..2. Resets every state,
    // including learning, and makes the next block snap to its targets.
    void prepare (double sampleRate, int numChannels);
    // The engine's revision hand-over: a change on a prepared stage redesigns the
    // revision-dependent filters in place, without touching any state.
    void setRevision (int newRevision);

    // Block start: snapToTargets while snapPending (the first block after prepare), else
    // followTargets.
    bool snapPending() const noexcept { return snapIsPending; }
    void snapToTargets();
    void followTargets();

    // One chunk inside one period: side-chain detection from the stage's input, then audio.
    void detect (const float* const* ch, int start, int count);
    void render (float* const* ch, int start, int count);
    // Samples left in the current control period (1..32).
    int periodRemaining() const noexcept { return periodLength - phase; }
    // Moves the period position on by a chunk; true when the period is complete.
    bool advancePhase (int count) noexcept;
    void endOfPeriod();

    const Readouts& readouts() const noexcept { return out; }

    // Runs detect and render one lane at a time (the reference form) instead of across the
    // detector bands and the two channels at once; both give the same output bit for bit.
    bool scalarReference = false;

private:
    // One second-order section in transposed direct form II; both channels share the
    // coefficients (every design writes both) and keep their states in lanes 0 and 1 of one
    // vector, so the stereo path runs both in one register (dsp::SectionState is one lane).
    struct Section
    {
        dsp::SectionCoeffs<float> c;
        dsp::Float4 s1 {}, s2 {};

        float run (int channel, float x) noexcept
        {
            const float y = c.b0 * x + s1[channel];
            s1[channel] = c.b1 * x - c.a1 * y + s2[channel];
            s2[channel] = c.b2 * x - c.a2 * y;
            return y;
        }
        dsp::Float4 run (dsp::Float4 x) noexcept
        {
            const dsp::Float4 y = c.b0 * x + s1;
            s1 = c.b1 * x - c.a1 * y + s2;
            s2 = c.b2 * x - c.a2 * y;
            return y;
        }
        void clearStates() noexcept { s1 = s2 = dsp::Float4 {}; }
        void flushStates() noexcept
        {
            dsp::flushTiny4 (s1);
            dsp::flushTiny4 (s2);
        }
        bool channelsEqual() const noexcept { return s1[0] == s1[1] && s2[0] == s2[1]; }
        void copyChannel0To1() noexcept
        {
            s1[1] = s1[0];
            s2[1] = s2[0];
        }
    };

    // The six detector band-passes side by side, band k in lane k % 4 of group k / 4
    // (lanes 6 and 7 are silent). Unity peak gain: b1 = 0, b2 = -b0.
    struct DetectorBank
    {
        std::array<dsp::Float4, 2> b0 {}, a1 {}, a2 {};
        std::array<std::array<dsp::Float4, 2>, 2> s1 {}, s2 {}; // [channel][group]
        std::array<dsp::Float4, 2> envelope {};

        dsp::Float4 run (int channel, int group, float x) noexcept
        {
            auto& st1 = s1[(std::size_t) channel][(std::size_t) group];
            auto& st2 = s2[(std::size_t) channel][(std::size_t) group];
            const auto g = (std::size_t) group;
            const dsp::Float4 y = b0[g] * x + st1;
            st1 = st2 - a1[g] * y;
            st2 = -b0[g] * x - a2[g] * y;
            return y;
        }
        float runLane (int channel, int band, float x) noexcept
        {
            const auto g = (std::size_t) (band / 4);
            const int l = band % 4;
            auto& st1 = s1[(std::size_t) channel][g];
            auto& st2 = s2[(std::size_t) channel][g];
            const float y = b0[g][l] * x + st1[l];
            st1[l] = st2[l] - a1[g][l] * y;
            st2[l] = -b0[g][l] * x - a2[g][l] * y;
            return y;
        }
    };

    struct Band
    {
        Section current, previous;
        int type = -1; // qirel::FilterType, -1 before the first design
        float freq = 0.0f, gain = 0.0f, q = 0.0f;
        float onMix = 0.0f, typeFade = 1.0f;
        bool active = false, glidePending = false;
    };

    // The per-frame weights render applies, shared by both channels.
    struct FrameWeights;

    double sampleRate = 48000.0;
    int channels = 2;
    bool prepared = false;
    bool snapIsPending = true;
    int phase = 0;

    // Per-period coefficients 1 - exp(-32 / (tau * rate)).
    float slowRefCoeff = 0, slowDeEssRefCoeff = 0, fallRefCoeff = 0, riseRefCoeff = 0, cutSmoothing = 0,
          levelSmoothing = 0, glideCoeff = 0;
    float slowPeakDecayDb = 0, fastPeakDecayDb = 0; // dB per period
    float fadeStep = 0;                             // per sample, 10 ms
    int learnPeriods = 1, fastPeriods = 1, quietPeriods = 1, floorBlockPeriods = 1;

    std::array<Band, numBands> bands {};

    // De-harsh detector and cuts.
    DetectorBank detector {};
    std::array<float, numHarshBands> centreHz {};
    float attackCoeff = 0, releaseCoeff = 0, attackMs = -1, releaseMs = -1;
    std::array<float, numHarshBands> reference {};
    std::array<float, numHarshBands> designedCutDb {};
    std::array<Section, numHarshBands> cut {};

    // Program level tracker.
    float sumSq = 0, power = 0, peakDb = -200;
    std::array<float, 40> blockMinRing {};
    int ringIndex = 0, blockPeriodCount = 0;
    float blockMinDb = 1000, floorDb = 1000;
    int quietCount = 0, postResetCountdown = 0;
    bool decaying = false;
    float heldPeakDb = -200;

    // Learning.
    bool learned = false;
    int learnCount = 0, fastCountdown = 0;

    // De-esser.
    std::array<Section, 2> shelf {}, listen {}, sideChain {};
    float shelfKSq = 0;
    std::array<float, 2> shelfKOverQ {}, shelfRecip {};
    float sideChainEnv = 0, deEssRefDb = 0, deEssTarget = 1;
    float deEssSmoothing = 0, scAttack = 0, scRelease = 0;
    float deFreqCurrent = -1;
    bool shelfActive = false;
    float dhMix = 0, listenMix = 0;

    bool monoShortcut = true, identicalSoFar = true;

    Readouts out;

    void updateRevisionLaws();
    qirel::Biquad designBand (qirel::FilterType kind, float frequency, float gainDb, float q) const;
    void applyBandDesign (Band& band);
    // Takes band `index`'s settings from params at once (no glide) and designs it.
    void takeSettings (Band& band, int index);
    void designDeEsser();
    // Redesigns one de-harsh cut when it moved by 0.05 dB or more (or force is set).
    void setHarshCut (int band, float cutDb, bool force);
    void updateHarshTiming();
    void setShelfGain (float g) noexcept;
    void trackLevel (float levelDb, bool& active, bool& peakReset);
    void updateReferences (const std::array<float, numHarshBands>& bandDb, float deEssDb, bool peakReset);
    void glideBands();
    bool stepDeEssGain() noexcept;
    bool frameWeights (FrameWeights& w) noexcept;
    template <typename Sample, typename Run> Sample renderSample (Sample x, const FrameWeights& w, Run&& run) noexcept;
    // A chain of sections in series: bands, de-harsh cuts, de-ess shelf.
    using Chain = std::array<Section*, numBands + numHarshBands + 2>;
    size_t bandsAndCuts (Chain& chain, const FrameWeights& w) noexcept;
    void renderSteady (float* const* ch, int from, int to, const FrameWeights& w);
    void runFixed (float* const* ch, int from, int to, Section* const* chain, size_t n);
    bool onlyShelfGlides (const FrameWeights& w) const noexcept;
    void renderShelfGlide (float* const* ch, int from, int to, const FrameWeights& w);
    void detectScalar (const float* left, const float* right, int count, bool stereo, bool second) noexcept;
    void detectVector (const float* left, const float* right, int count, bool stereo, bool second) noexcept;
    template <bool stereo, bool second> void detectRun (const float* left, const float* right, int count) noexcept;
    float followSideChain (float env, float zl, float zr, bool stereo) const noexcept;
};
} // namespace vlk::engine
