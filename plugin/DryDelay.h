#pragma once

#include <utility>
#include <vector>

namespace vlk
{
// The dry signal delayed by the reported latency, for bypass, gain-matched bypass and the
// preset crossfade. A change of delay crossfades from the old tap to the new one. Audio
// thread only; prepare sizes it.
class DryDelay
{
public:
    // Rings of ceil(0.05 x the rate) samples, or longer where the longest delay asked for
    // needs them (the latency at a rate of 0 comes from a stand-in rate).
    void prepare (double sampleRate, int longestDelay = 0);
    void clear() noexcept;

    // Sets the tap without a crossfade.
    void setDelayImmediately (int samples) noexcept;
    // Moves the tap, crossfading when a tap was already in use.
    void setTarget (int samples) noexcept;

    int maxDelay() const noexcept { return ringLength - 1; }

    // Writes one frame and returns the frame the tap reads.
    std::pair<float, float> process (float left, float right) noexcept;

    // process for n frames in place: each frame is written, then replaced by what the tap
    // reads. The same ring and output as n calls of process.
    void processRun (float* left, float* right, int n) noexcept;

private:
    std::vector<float> ringLeft, ringRight;
    int writePos = 0;
    int ringLength = 1;
    int readDelay = -1;
    int previousDelay = 0;
    int crossfadeLeft = 0;
    int crossfadeLength = 480;

    int tapIndex (int delaySamples) const noexcept;
};
} // namespace vlk
