#pragma once

#include "CrossfadedTap.h"
#include "SourceSelection.h"
#include "dsp/OnePoleTilt.h"
#include "dsp/Slew.h"
#include "kvd/DelayBuffer.h"
#include "sorn/PitchShifter.h"

#include <vector>

namespace vlk::engine
{
// Two or four artificial double-tracked voices added on top of the unchanged dry signal:
// each is the vocal delayed by a few ms, shifted by a few cents, tilted in tone and panned.
// Audio thread only; readouts are copied out by the processor after each block.
class DoubleStage
{
public:
    struct StageParams
    {
        bool dblOn = false;
        int dblVoices = 0;       // 0 = two voices, 1 = four
        float dblDetune = 12.0f; // cents, 0..50
        float dblTime = 15.0f;   // time spread in ms, 0..40
        float dblFormant = 0.2f; // 0..1, per-voice tone tilt
        float dblWidth = 0.8f;   // 0..1
        float dblLevel = 0.5f;   // 0..1
    };

    struct Readouts
    {
        float wetLevel = 0.0f; // smoothed mean absolute value of the added signal
    };

    int revision = 2;
    StageParams params;

    void prepare (double sampleRate, int numChannels);
    void setRevision (int newRevision) { revision = newRevision; }
    void process (float* const* channels, int numSamples);

    // Refills the shifters of voices first .. end - 1 with the last refillCount samples of
    // their delayed signal, so that they resume without a gap of stale or silent grains.
    void refill (int first, int end) noexcept;

    const Readouts& readouts() const noexcept { return out; }

    // Runs a settled or silent block one sample at a time (the reference form) instead of
    // voice by voice in stretches; both give the same output bit for bit.
    bool referenceForm = false;

private:
    static constexpr int kVoices = 4;

    void applyDetune (float cents) noexcept;
    void applyFormant (float spread) noexcept;
    void updatePan() noexcept;
    bool settled() const noexcept;
    bool silent() const noexcept;
    void feedSilently (float* const* ch, int numSamples) noexcept;
    // The block voice by voice in stretches; returns the meter's sum.
    float processSettled (float* const* ch, int numSamples, float voiceDivisor) noexcept;

    static constexpr int kStretch = 64;
    struct Stretch
    {
        float level[kStretch], source[kStretch];
        float voice[kVoices][kStretch], shifted[kVoices][kStretch];
    };
    Stretch stretch;

    double sampleRate = 48000.0;
    int channels = 2;
    sorn::dsp::PitchShifter shifters[kVoices];
    // The four voices read one source signal, so they share one line.
    kvd::DelayBuffer buffer;
    dsp::OnePoleTilt tilt[kVoices]; // split at 1 kHz
    CrossfadedTap taps[kVoices];
    CrossfadedTap::Positions tapPositions[kVoices];
    SourceSelection source;
    dsp::Slew width;
    float lastDetune = -1.0f, lastFormant = -1.0f;
    float level = 0.0f, levelTarget = 0.0f;
    dsp::Slew gainSlew[2 * kVoices]; // hiGain of voices 1-4, then loMinusHi of voices 1-4
    float fourVoiceWeight = 0.0f, fourVoicePosition = 0.0f, fourVoiceStep = 0.0f;
    int refillCount = 0;
    std::vector<float> refillScratch; // refillCount samples
    bool active = false;
    bool refillPending = false;
    bool slewing = false;
    bool firstBlock = true;

    // Derived from width whenever it moves.
    float panA[2] {}, panB[2] {}; // sqrt ((1 +- W) / 2), sqrt ((1 +- W / 2) / 2)

    Readouts out;
};
} // namespace vlk::engine
