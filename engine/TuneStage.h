#pragma once

#include <array>
#include <vector>

namespace vlk::engine
{
// Pitch correction on the Classic (short splice) or Natural (pitch-synchronous) path.
// Audio thread only; readouts are copied out by the processor after each block.
class TuneStage
{
public:
    struct StageParams
    {
        bool tuneOn = true;
        int tunePath = 1; // 0 Classic, 1 Natural
        int tuneKey = 0;
        int tuneScale = 0;
        std::array<bool, 12> tuneNote { true, true, true, true, true, true, true, true, true, true, true, true };
        float tuneAmount = 1.0f;
        float tuneSpeed = 0.5f;
        float tuneHumanize = 0.3f;
        float tuneThroat = 0.0f;
    };

    struct Readouts
    {
        float detectedHz = 0.0f;
        bool detectedVoiced = false;
        float correctionSemitones = 0.0f;
    };

    // The Classic path's fixed delay in samples.
    static constexpr int classicLatency = 4;

    int revision = 2;
    StageParams params;
    bool trackMode = false;

    void prepare (double sampleRate, int numChannels);
    void setRevision (int newRevision) { revision = newRevision; }
    void process (float* const* channels, int numSamples);

    // ceil(sampleRate / 80): the Natural path's fixed delay.
    int naturalPeriod() const noexcept { return period; }
    const Readouts& readouts() const noexcept { return out; }

    // The delay the current settings give: 4 samples on the Classic path or in Track mode.
    int latency() const noexcept { return params.tunePath == 1 && ! trackMode ? period : classicLatency; }

private:
    double sampleRate = 48000.0;
    int channels = 2;
    int period = 600;
    Readouts out;
    std::vector<float> delayLines[2];
    int writePos = 0;
};
} // namespace vlk::engine
