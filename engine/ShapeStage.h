#pragma once

#include <array>

namespace vlk::engine
{
// Five-band EQ, dynamic de-harsh and de-esser on a 32-sample control period.
// Audio thread only; readouts are copied out by the processor after each block.
class ShapeStage
{
public:
    struct StageParams
    {
        std::array<bool, 5> eqOn { false, false, false, false, false };
        std::array<float, 5> eqFreq { 120.0f, 350.0f, 1200.0f, 4000.0f, 10000.0f }; // Hz
        std::array<float, 5> eqGain { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };                // dB
        std::array<float, 5> eqQ { 0.9f, 0.9f, 0.9f, 0.9f, 0.9f };
        int eq1Type = 0; // 0 shelf, 1 bell, 2 cut
        int eq5Type = 0;
        bool dhOn = true;
        float dhAmt = 0.35f;
        float dhSpeed = 0.5f;
        bool deOn = true;
        float deAmt = 0.4f;
        float deFreq = 6500.0f; // Hz
        bool deListen = false;
    };

    struct Readouts
    {
        std::array<float, 6> harshCutDb {};
        float deEssGain = 1.0f;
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
