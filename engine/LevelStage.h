#pragma once

#include "dsp/KWeighting.h"

#include <array>

namespace vlk::engine
{
// The chain's last stage: sanitises the output, measures its loudness (BS.1770 K-weighting
// over a 3 s history of 100 ms blocks), rides a gain toward a target loudness at a limited
// speed, and limits peaks under a ceiling (instant attack, 50 ms release).
// Audio thread only; the readout is copied out by the processor after each block.
class LevelStage
{
public:
    struct StageParams
    {
        bool riderOn = true;
        float riderTarget = -18.0f; // LUFS
        float riderSpeed = 0.5f;    // 0..1: slew 1 + 7 x speed dB per second
        float riderRange = 6.0f;    // dB, either way
        bool limOn = true;
        float limCeiling = -1.0f; // dBFS
    };

    struct Readouts
    {
        float riderGainDb = 0.0f;
    };

    int revision = 2; // 1 rides the plain 3 s average, 2 the gated loudness of the history
    StageParams params;

    // Designs the K-weighting for the rate and returns to the first-block state. Allocates
    // nothing.
    void prepare (double sampleRate, int numChannels);
    void setRevision (int newRevision) { revision = newRevision; }
    void process (float* const* channels, int numSamples);

    const Readouts& readouts() const noexcept { return out; }

    // Runs the two channels' K-weightings one after the other, frame by frame (the reference
    // form), instead of side by side in one vector, in passes; both give the same output bit
    // for bit.
    bool referenceForm = false;

private:
    static constexpr int kHistory = 30; // 100 ms blocks: 3 s
    static constexpr int kStretch = 64;
    // Mean-square power of -70 LUFS, the absolute gate of BS.1770.
    static constexpr double kAbsoluteGate = 1.1724653045822964e-07;

    void closeBlock() noexcept;
    void updateTarget() noexcept;
    float gainFor (float db) noexcept;
    // The limiter's running state, held in a local over a run.
    struct Limiter
    {
        float envelope, ceiling, fade;
        int rampLeft;
    };
    Limiter loadLimiter() const noexcept;
    void storeLimiter (const Limiter& l) noexcept;
    bool limitStep (Limiter& l, float peak) const noexcept;
    void limitApply (const Limiter& l, float* v, int n) const noexcept;
    void limitFrame (Limiter& l, float* v, int n) const noexcept;
    void processStretch (float* const* ch, int m, float slew) noexcept;

    double sampleRate = 48000.0;
    int channels = 2;

    std::array<dsp::KWeighting, 2> weighting;
    std::array<double, kHistory> blockPowers {};
    int blockWrite = 0, blocksFilled = 0;
    int blockLength = 4800;
    double blockSum = 0.0;
    int blockCount = 0;

    Readouts out;
    float targetGainDb = 0.0f;
    float averageLufs = -100.0f;
    float gatedLufs = -100.0f;
    float floorLufs = -100.0f;
    bool gatedValid = false, newestWindowGated = false, floorValid = false;

    float cachedGainDb = 0.0f, cachedGain = 1.0f; // 10^(dB / 20) for the last rider value

    float envelope = 0.0f;   // limiter peak envelope, linear, shared by the channels
    float limRelease = 0.0f; // the envelope's retention per sample, 50 ms
    float limFade = 1.0f, limFadeStep = 1.0f, limTarget = 1.0f;
    float ceiling = 1.0f, ceilingTarget = 1.0f, ceilingStep = 0.0f;
    int ceilingRampLeft = 0, ceilingRampLength = 960;
    bool firstBlock = true;
};
} // namespace vlk::engine
