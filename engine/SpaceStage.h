#pragma once

namespace vlk::engine
{
// Tempo-synced delay, pre-delay and reverb with ducking. Audio thread only.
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
        int revSpace = 1; // 0 Booth, 1 Plate, 2 Room, 3 Hall, 4 Chamber, 5 Air
        float revDecay = 1.6f;     // s
        float revPreDelay = 40.0f; // ms
        float revTone = 0.0f;
        float revWidth = 0.9f;
        float revMix = 0.15f;
        float revDuck = 0.5f;
    };

    struct Readouts
    {
        float wetLevel = 0.0f;
    };

    int revision = 2;
    StageParams params;
    float hostBpm = 120.0f; // written by the processor from the host's tempo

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
