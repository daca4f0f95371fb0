#pragma once

#include "CrossfadedTap.h"
#include "SourceSelection.h"
#include "dsp/Float4.h"
#include "dsp/OnePoleTilt.h"
#include "dsp/Slew.h"
#include "dsp/Smoothing.h"
#include "kvd/LazyRing.h"
#include "sorn/EarlyReflections.h"
#include "sorn/FdnTank.h"

#include <algorithm>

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

    // Runs the whole block one sample at a time (the reference form) instead of in stretches
    // whose reverb runs as one pass; both give the same output bit for bit.
    bool referenceForm = false;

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
        void process (float peak, int rev) noexcept
        {
            if (rev < 2)
            {
                const float e = std::min (4.0f * peak, 1.0f);
                envelope = dsp::flushed (envelope + (e - envelope) * (e > envelope ? attack : release1));
                gain += ((1.0f - envelope * amount) - gain) * gainSmoothing;
                return;
            }

            envelope = dsp::flushed (envelope + (peak - envelope) * (peak > envelope ? attack : release2));
            floor = envelope > floor ? envelope : dsp::flushed (floor + (envelope - floor) * floorCoefficient);
            // Full depth only while the input is near its recent level and above -60 dBFS (none
            // below -70). (Without ducking, floorGain is 1 and k does not matter.)
            const float k =
                envelope <= 0.0003f || floorGain >= 1.0f
                    ? 0.0f
                    : std::min ((envelope - 0.0003f) * 1428.5714f, 1.0f) * std::min (envelope / floor, 1.0f);
            gain += ((1.0f - (1.0f - floorGain) * k) - gain) * gainSmoothing;
        }
    };

    // The two duckers' revision 2 form side by side, lane 0 the delay's and lane 1 the
    // reverb's (repeated in lanes 2 and 3), each lane with Ducker::process's arithmetic and
    // its comparisons as selects, so that a stretch keeps their states in registers.
    // Ducker::process in two halves: target steps the envelopes and floors by a peak and
    // returns where the gains head, approach steps the gains toward it. A run steps the gains
    // a few samples behind the envelopes, so that the division and the gains' chain of one
    // sample overlap the envelopes' chains of the next.
    struct DuckerLanes
    {
        dsp::Float4 attack, release, floorCoefficient, smoothing, floorGain, depth;
        dsp::Int4 undepthed; // floorGain >= 1: no ducking in that lane
        dsp::Float4 envelope, floor, gain;

        DuckerLanes (const Ducker& d, const Ducker& r) noexcept;
        void storeInto (Ducker& d, Ducker& r) const noexcept;
        dsp::Float4 target (float peak) noexcept;
        void approach (dsp::Float4 target) noexcept { gain += (target - gain) * smoothing; }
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
    // The space fade of the next sample; swaps the room when the fade-out ends.
    void stepSpaceFade();
    // The input of sample i and its mixes; returns the peak that steps the duckers (the
    // duckers and the source selection run apart). (With mixesRest, the mixes stay as they are.)
    template <bool mixesRest>
    float frontOfSample (float* const* ch, int i, float& l, float& r, float& inputSum) noexcept;
    // True when a stretch from now on moves only the source and the duckers: the space fade
    // rests at 1, each mix and the width where their next step leaves them, and the delay idles
    // or its feedback rests too.
    bool frontRests() const noexcept;
    // The front of each sample of a stretch, up to `most` samples from `start` (ending early
    // before a room swap), into the stretch's arrays; returns how many. With `rests`, as
    // frontRests allows.
    template <bool rests> int frontRun (float* const* ch, int start, int most, float& inputSum) noexcept;
    void restartFeedback() noexcept;
    // The delay of one sample (the lines read and fed, or only fed when it does not run), with
    // the feedback and the ducker's gain of that sample; returns its output, ducked.
    void delaySample (float l, float r, float s, bool runs, float fb, float duck, float& outL, float& outR) noexcept;
    // The delay's tap advanced and delaySample, for n samples.
    void delaySamples (const float* l, const float* r, const float* s, const bool* runs, const float* fb,
                       const float* duck, float* outL, float* outR, int n) noexcept;
    // The reverb's input of one sample (the pre-delay fed, and read when the reverb runs).
    void reverbInput (float s, bool runs, float& x) noexcept;
    // The pre-delay's tap advanced and reverbInput, for n samples.
    void reverbInputs (const float* s, const bool* runs, float* x, int n) noexcept;
    void processSamples (float* const* ch, int numSamples, float& meter, float& inputSum);
    // Up to kStretch samples from `start`, ending early before a room swap; returns how many.
    int processStretch (float* const* ch, int start, int count, float& meter, float& inputSum);

    static constexpr int kStretch = 64;
    // What a stretch works out per sample before and after its reverb pass.
    struct Stretch
    {
        float delayL[kStretch], delayR[kStretch], delayMix[kStretch], reverbGain[kStretch];
        float width[kStretch], duck[kStretch], source[kStretch], x[kStretch];
        float left[kStretch], right[kStretch], feedback[kStretch], delayDuck[kStretch];
        float earlyL[kStretch], earlyR[kStretch], tankL[kStretch], tankR[kStretch];
        bool delayRuns[kStretch], reverbRuns[kStretch];
    };
    Stretch stretch;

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
