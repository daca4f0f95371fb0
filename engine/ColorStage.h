#pragma once

namespace vlk::engine
{
// Saturation, harmonics, tone tilt and the air shelf. Runs on the audio thread, and
// standalone off it when the chain's static tone is rendered.
class ColorStage
{
public:
    struct StageParams
    {
        bool satOn = true;
        int satType = 1; // 0 Tape, 1 Tube, 2 Present
        float satDrive = 0.25f;
        float satTone = 0.0f;
        float satMix = 1.0f;
        bool airOn = true;
        float airAmt = 0.3f;
        float airFreq = 12000.0f; // Hz
    };

    int revision = 2;
    StageParams params;

    void prepare (double sampleRate, int numChannels);
    void setRevision (int newRevision) { revision = newRevision; }
    void process (float* const* channels, int numSamples);

private:
    double sampleRate = 48000.0;
    int channels = 2;
};
} // namespace vlk::engine
