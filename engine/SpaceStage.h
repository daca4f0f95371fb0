#pragma once

#include "CrossfadedTap.h"
#include "SourceSelection.h"
#include "dsp/OnePoleTilt.h"
#include "dsp/Slew.h"
#include "kvd/LazyRing.h"
#include "sorn/EarlyReflections.h"
#include "sorn/FdnTank.h"

namespace vlk::engine
{
// Tempo-synced stereo delay (feedback tilt, ping-pong, ducking) and a reverb (pre-delay,
// early reflections and a feedback delay network with per-band decay, width, ducking), both
// added to the dry signal, which passes unchanged. Audio thread only: the processor writes
// params and hostBpm before each block and reads the readouts after it.
class SpaceStage
{
public:
    struct StageParams
    {
        bool dlyOn = false;
        int dlySync = 4; // 0 Slap 80, 1 Slap 120, 2 1/8, 3 1/8 Dot, 4 1/4, 5 1/2, 6 Free
        float dlyTimeMs = 250.0f;
        float dlyFeedback = 0.35f;
        float dlyTone = -0.2f;
        bool dlyPingPong = false;
        float dlyMix = 0.18f;
        float dlyDuck = 0.6f;
        bool revOn = true;
        int revSpace = 1;          // 0 Booth, 1 Plate, 2 Room, 3 Hall, 4 Chamber, 5 Air
        float revDecay = 1.6f;     // s
        float revPreDelay = 40.0f; // ms
        float revTone = 0.0f;
        float revWidth = 0.9f;
        float revMix = 0.15f;
        float revDuck = 0.5f;
    };

    struct Readouts
    {
        float wetLevel = 0.0f; // smoothed mean absolute value of the added signal
    };

    int revision = 2;
    StageParams params;
    double hostBpm = 120.0; // written by the processor from the host's tempo (20..400 BPM)

    // Sizes the lines for the rate (allocating only when a size changes), clears every state
    // and returns to the first-block state.
    void prepare (double sampleRate, int numChannels);
    void setRevision (int newRevision) { revision = newRevision; }
    void process (float* const* channels, int numSamples);

    const Readouts& readouts() const noexcept { return out; }

    // The tank's control record for the current params.
    sorn::dsp::FdnTank::Control reverbControl() const noexcept;

private:
    struct Ducker
    {
        float attack = 0.0f, release1 = 0.0f, release2 = 0.0f;
        float amount = 0.0f, floorGain = 1.0f;
        float envelope = 0.0f, gain = 1.0f;
        float gainSmoothing = 0.0f;
        float floor = 0.0f, floorCoefficient = 0.0f;

        void prepare (double sampleRate, double attackS, double release1S, double release2S);
        void setAmount (float depth, bool on) noexcept;
        void process (float peak, int revision) noexcept;
    };

    // The tank row a revSpace index loads.
    static int rowForSpace (int index) noexcept;
    // Loads a room by its revSpace index.
    void applySpace (int index);
    // Builds the tank's control record and updates the tank when needed; true when the decay
    // or tone had changed.
    bool updateReverbControl (bool fromApplySpace);
    // Silences delay and reverb; parameters and the room stay.
    void reset();
    void setUpBlock (int numSamples);
    void presolvePendingSpace (int numSamples);

    Readouts out;
    float feedbackCeiling = 0.985f;
    double sampleRate = 48000.0;
    int channels = 2;

    kvd::LazyRing delayL, delayR;
    dsp::OnePoleTilt delayTone[2]; // the feedback's tone, split at 1500 Hz
    kvd::LazyRing preDelay;
    Ducker delayDucker, reverbDucker;
    SourceSelection source;
    CrossfadedTap delayTap, preDelayTap;
    CrossfadedTap::Positions delayPoints, preDelayPoints;
    dsp::Slew feedback, width;
    sorn::dsp::FdnTank tank;
    sorn::dsp::EarlyReflections reflections;

    int appliedSpace = -1, pendingSpace = -1, controlSpace = -1;
    float spaceFade = 1.0f, spaceFadeStep = 0.0f;
    float lastDelayTone = 1e9f, lastDecay = -1.0f, lastTone = 1e9f;
    float delayMixNow = 0.0f, reverbMixNow = 0.0f;
    float delayMixTarget = 0.0f, reverbMixTarget = 0.0f;
    float pingPong = 0.0f, pingPongStep = 0.0f;
    float restartFadeStep = 0.0f;
    float feedbackLimited = 0.0f;
    float restartFade = 1.0f;
    bool running = false;
    bool firstBlock = true;
    bool controlChanged = false;
    bool activeLastBlock = true;
};
} // namespace vlk::engine
