#pragma once

#include "BreathDetectorV2.h"
#include "dsp/Float4.h"
#include "dsp/Tdf2Section.h"

#include <array>
#include <vector>

namespace vlk::engine
{
// High-pass, lookahead gate, breath control and cleanup, all four with one gain common to
// both channels. Audio thread only (prepare from the owner's prepare); readouts are copied
// out by the processor after each block.
class InputStage
{
public:
    struct StageParams
    {
        bool inHpOn = true;
        float inHpFreq = 80.0f; // Hz
        bool gateOn = false;
        float gateThresh = -55.0f;  // dB
        float gateRange = 18.0f;    // dB
        float gateRelease = 120.0f; // ms
        bool breathOn = true;
        float breathAmt = 0.4f;
        float breathSens = 0.5f;
        bool cleanOn = false;
        float cleanAmt = 0.3f;
    };

    struct Readouts
    {
        float gateGain = 1.0f;   // linear, 1 = open
        float breathGain = 1.0f; // linear, 1 = no reduction
    };

    int revision = 2;
    StageParams params;
    bool trackMode = false;

    // Sizes the lookahead rings (allocating only when the size changes) and returns to the
    // first-block state: no fades, every gain 1, all detectors cleared, Track off. A rate that
    // is not above 0 is taken as 48000.
    void prepare (double sampleRate, int numChannels);

    // 1 keeps the legacy laws (fixed per-sample smoothing, the high-frequency-ratio breath
    // estimate, two equal high-pass sections); 2 the current ones. No state is cleared.
    void setRevision (int newRevision);

    void process (float* const* channels, int numSamples);

    // round(0.005 * sampleRate): the gate's lookahead, reported as latency while the gate is
    // on outside Track mode.
    int lookaheadSamples() const noexcept { return lookahead; }
    Readouts readouts() const noexcept { return { env.gateGain, env.breathGain }; }

    // Runs each sample's detectors and audio together, the breath detector's band filters one
    // after another (the reference form), instead of in stretches (the fades, the lookahead
    // ring, the high-pass beside the levels, then the breath detector with its band filters
    // side by side and the other detectors in its loop, then both channels' gain); both give
    // the same output bit for bit.
    bool referenceForm = false;

private:
    void beginBlock();
    void designHighPass();
    void updateRateLaws();
    struct Envelopes;
    void breathAndCleanV1 (Envelopes& e, double x, float left, float right) noexcept;
    void breathAndCleanV2 (Envelopes& e, float target) noexcept;
    void breathGainStep (Envelopes& e, float target) noexcept;
    void cleanGainStep (Envelopes& e, float coeff) noexcept;
    void flushEnvelopes (Envelopes& e) noexcept;
    template <bool modern, bool gainsIdle>
    bool detectSample (Envelopes& e, float left, float right, double level, float breath, float& gain) noexcept;
    template <bool modern>
    void detectGains (Envelopes& e, float left, float right, double level, float breath, float& gain) noexcept;
    bool gainsRest (const Envelopes& e) const noexcept;
    void stepFades (float& hpWeight, float& gateWeight) noexcept;
    void processSamples (float* const* ch, int numSamples) noexcept;
    void processStretch (float* const* ch, int start, int n) noexcept;

    static constexpr int kStretch = 64;
    struct Stretch
    {
        float in[2][kStretch], gain[kStretch], hpWeight[kStretch], gateWeight[kStretch];
        float delayed[2][kStretch], faded[2][kStretch], filtered[2][kStretch];
        double level[kStretch];
        bool flushAfter[kStretch];
    };
    Stretch stretch;

    double sampleRate = 48000.0;
    int channels = 2;

    dsp::SectionCoeffs<float> hpCoeffs[2];
    dsp::SectionState<float> hpState[2][2]; // [channel][section]
    float designedHpFreq = -1.0f;

    std::vector<float> rings[2]; // lookahead delay per channel, used modulo `lookahead`
    int ringIndex = 0;
    int lookahead = 240;

    // The detectors' envelopes and gains, together so that a stretch keeps them in locals.
    struct Envelopes
    {
        float gateEnvelope = 0.0f, gateGain = 1.0f;
        float hfEnvelope = 0.0f, levelEnvelope = 0.0f, breathGain = 1.0f;
        float cleanEnvelope = 0.0f, cleanGain = 1.0f;
        float previousInput[2] {};
        float breathSmoothed = 1.0f;
        int flushCount = 0;
    };
    Envelopes env;

    BreathDetectorV2 detector;
    BreathDetectorV2::Settings breathSettings;
    float breathTarget = 1.0f;
    float legacyBreathFloor = 1.0f, legacyBreathWindow = 0.07f; // revision 1, per block

    // Rate laws (see updateRateLaws); the envelope coefficients are retentions per sample.
    float gateCloseCoeff = 0.003f, gateOpenCoeff = 0.0f, cleanCoeff = 0.002f, fadeStep = 0.0f;
    double attack = 0.0, envAttack = 0.0, envRelease = 0.0;

    float hpFade = 0.0f, gateFade = 0.0f;
    bool fadesStarted = false;

    // Per-block values derived from params (see beginBlock).
    bool gateActive = false;
    float threshold = 0.0f, thresholdDivisor = 1e-9f, floorGain = 1.0f;
    double release = 0.0;

    // Tiny states are flushed on a fixed 1 ms grid of the stream, so the output does not
    // depend on how the host splits it into blocks.
    int flushPeriod = 48;
};
} // namespace vlk::engine
