#pragma once

namespace vlk::engine
{
// Loudness rider and output limiter, the last stage of the chain. Audio thread only.
class LevelStage
{
public:
    struct StageParams
    {
        bool riderOn = true;
        float riderTarget = -18.0f; // LUFS
        float riderSpeed = 0.5f;
        float riderRange = 6.0f;    // dB
        bool limOn = true;
        float limCeiling = -1.0f;   // dBFS
    };

    struct Readouts
    {
        float riderGainDb = 0.0f;
    };

    int revision = 2;
    StageParams params;

    void prepare (double sampleRate, int numChannels);
    void setRevision (int newRevision) { revision = newRevision; }
    void process (float* const* channels, int numSamples);

    const Readouts& readouts() const noexcept { return out; }

private:
    double sampleRate = 48000.0;
    int channels = 2;
    Readouts out;
};
} // namespace vlk::engine
