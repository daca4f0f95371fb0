#pragma once

#include <algorithm>
#include <cstdint>

namespace vlk::platform
{
// How much silence may stand in for packets a decoder lost, judged by what the stream really
// held rather than by what its stamps claim: a lost packet held at most as many frames as the
// largest packet decoded, and all the silence together never outlasts the audio decoded. A
// hostile file then cannot make its length from stamps alone.
class LossBudget
{
public:
    // A packet of `frames` frames was decoded.
    void heard (int64_t frames) noexcept
    {
        largest = std::max (largest, frames);
        total += frames;
    }

    // The silence to stand in for `lostPackets` packets where the stamps show `gap` frames.
    int64_t allow (int64_t gap, int64_t lostPackets) noexcept
    {
        const auto silence = std::max<int64_t> (0, std::min ({ gap, lostPackets * largest, total - spent }));
        spent += silence;
        return silence;
    }

private:
    int64_t largest = 0, total = 0, spent = 0;
};
} // namespace vlk::platform
