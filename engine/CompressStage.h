#pragma once

#include <array>

namespace vlk::engine
{
// Two compressor units in series: FET, then Opto. Audio thread only; readouts are copied
// out by the processor after each block.
class CompressStage
{
public:
    struct StageParams
    {
        bool on = true;
        float amount = 0.35f;
        float speed = 0.7f;
        float blend = 1.0f;
        bool manual = false;
        float thresh = -24.0f;   // dB
        float ratio = 4.0f;
        float knee = 6.0f;       // dB
        float attack = 1.0f;     // ms
        float release = 120.0f;  // ms
        float scHp = 100.0f;     // Hz
    };

    struct Readouts
    {
        std::array<float, 2> gainChangeDb {}; // FET, Opto
    };

    int revision = 2;
    std::array<StageParams, 2> params { StageParams {},
                                        StageParams { true, 0.3f, 0.3f, 1.0f, false, -24.0f, 2.5f, 6.0f, 10.0f, 400.0f, 100.0f } };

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
