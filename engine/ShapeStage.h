#pragma once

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
        std::array<float, 5> eqGain { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };                // dB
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
    void updateRevisionLaws();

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

    // Redesigns one de-harsh cut when it moved by 0.05 dB or more (or force is set).
    void setHarshCut (int band, float cutDb, bool force);
    qirel::Biquad designBand (qirel::FilterType kind, float frequency, float gainDb, float q) const;
    void designDeEsser();

    const Readouts& readouts() const noexcept { return out; }

private:
    struct Coeffs
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };
    struct State
    {
        float s1 = 0.0f, s2 = 0.0f;
    };
    // One second-order section in transposed direct form II; both channels share the
    // coefficients (every design writes both).
    struct Section
    {
        Coeffs c;
        std::array<State, 2> s {};

        float run (int channel, float x) noexcept
        {
            auto& st = s[(std::size_t) channel];
            const float y = c.b0 * x + st.s1;
            st.s1 = c.b1 * x - c.a1 * y + st.s2;
            st.s2 = c.b2 * x - c.a2 * y;
            return y;
        }
        void clearStates() noexcept { s = {}; }
        void flushStates() noexcept;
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
    std::array<Section, numHarshBands> detector {};
    std::array<float, numHarshBands> centreHz {};
    std::array<float, numHarshBands> envelope {};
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

    void applyBandDesign (Band& band);
    void updateHarshTiming();
    void setShelfGain (float g) noexcept;
    void trackLevel (float levelDb, bool& active, bool& peakReset);
    void updateReferences (const std::array<float, numHarshBands>& bandDb, float deEssDb, bool peakReset);
    void glideBands();
    bool frameWeights (FrameWeights& w) noexcept;
    void renderSteady (float* const* ch, int from, int to, const FrameWeights& w);
};
} // namespace vlk::engine
