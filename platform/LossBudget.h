#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vlk::platform
{
// How much silence may stand in for packets a decoder lost. Each loss gets what the stamps show
// was lost, but never more than the lost packets could hold by their format (the decoder says how
// much that is); all the silence together never outlasts the audio the whole file decodes to,
// which is known once the file has been read through. A file that lies about its stamps then gets
// at most as much silence as it holds audio, while an honest file keeps every sample in place
// from its first packet on.
class LossBudget
{
public:
    static constexpr int64_t kUnlimited = std::numeric_limits<int64_t>::max();

    // A packet of `frames` frames was decoded.
    void heard (int64_t frames) noexcept { audio += frames; }

    // The silence to stand in for a loss where the stamps show `gap` frames and the lost packets
    // held at most `mostLost`.
    int64_t allow (int64_t gap, int64_t mostLost) noexcept
    {
        const auto silence = std::max<int64_t> (0, std::min ({ gap, mostLost, limit - spent }));
        spent += silence;
        return silence;
    }

    // Starts a pass over the file again, keeping the limit.
    void restart() noexcept { audio = spent = 0; }
    // All silence together is held to `frames` from here on.
    void limitTo (int64_t frames) noexcept { limit = frames; }

    int64_t audioHeard() const noexcept { return audio; }
    int64_t silenceGiven() const noexcept { return spent; }

private:
    int64_t audio = 0, spent = 0, limit = kUnlimited;
};
} // namespace vlk::platform
