#pragma once

#include <vector>

namespace vlk::engine
{
// High-pass, lookahead gate, breath control and cleanup. Audio thread only (prepare from the
// owner's prepare); readouts are copied out by the processor after each block.
class InputStage
{
public:
    struct StageParams
    {
        bool inHpOn = true;
        float inHpFreq = 80.0f;     // Hz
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
        float gateGain = 1.0f;
        float breathGain = 1.0f;
    };

    int revision = 2;
    StageParams params;
    bool trackMode = false;

    void prepare (double sampleRate, int numChannels);
    void setRevision (int newRevision);
    void process (float* const* channels, int numSamples);

    // round(0.005 * sampleRate): the gate's lookahead, reported as latency with the gate on in Mix mode.
    int lookaheadSamples() const noexcept { return lookahead; }
    const Readouts& readouts() const noexcept { return out; }

private:
    double sampleRate = 48000.0;
    int channels = 2;
    int lookahead = 240;
    Readouts out;
    std::vector<float> delayLines[2];
    int writePos = 0;
};
} // namespace vlk::engine
