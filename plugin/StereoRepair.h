#pragma once

namespace vlk
{
// Detects a stereo input that carries sound on one side only (the other more than 40 dB
// down for 0.5 s) and fills the silent side from the live one with a 20 ms fade. Decided
// once per prepare: a block with both sides active confirms stereo for good. Audio thread only.
class StereoRepair
{
public:
    void prepare (double sampleRate) noexcept;

    void detect (const float* left, const float* right, int numSamples) noexcept;
    void apply (float* left, float* right, int numSamples) noexcept;

    bool active() const noexcept { return liveSide >= 0 && (mix > 0.0f || target > 0.0f); }

private:
    int liveSide = -1;
    int candidateSide = -1;
    int candidateRun = 0;
    bool stereoConfirmed = false;
    float mix = 0.0f, target = 0.0f;
    float step = 1.0f / 960.0f;
    int minRun = 24000;

    void confirmStereo() noexcept;
};
} // namespace vlk
