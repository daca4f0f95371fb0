#pragma once

namespace vlk::engine
{
// Two or four detuned, delayed voices around the lead. Audio thread only.
class DoubleStage
{
public:
    struct StageParams
    {
        bool dblOn = false;
        int dblVoices = 0; // 0 = two voices, 1 = four
        float dblDetune = 12.0f; // cents
        float dblTime = 15.0f;   // ms
        float dblFormant = 0.2f;
        float dblWidth = 0.8f;
        float dblLevel = 0.5f;
    };

    struct Readouts
    {
        float wetLevel = 0.0f;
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
