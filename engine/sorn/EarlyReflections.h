#pragma once

#include "Allpass.h"
#include "engine/dsp/Float4.h"
#include "engine/kvd/LazyRing.h"

#include <array>

namespace sorn::dsp
{
// The first reflections of a room: per output channel twelve interpolated taps on one input
// ring at pseudo-random delays of a few to about a hundred milliseconds with unit total energy,
// followed by one allpass (+0.5 on the left, -0.5 on the right) that decorrelates the sides.
// Audio thread only; prepare allocates.
class EarlyReflections
{
public:
    static constexpr int kTaps = 12;

    void prepare (double sampleRate);

    // Tap delays and gains from row & 7 of the space tunings; the float is unused. The
    // delays glide to their new targets unless the caller snaps them.
    void setSpace (int row, float unused = 0.0f);
    void snapDelays() noexcept;

    // Zeroes the rings: the long input ring in constant time, the short allpass rings in full.
    void clear() noexcept;

    // One sample in, one stereo sample out: the reference form of process.
    void processSample (float in, float& outL, float& outR) noexcept;

    // processSample over n samples, with the same output bit for bit: the input of a stretch
    // is written first, then each side's taps are summed sample by sample.
    void process (const float* in, float* outL, float* outR, int n) noexcept;

    float tapDelay (int side, int tap) const noexcept { return delay[(size_t) side][(size_t) tap]; }
    float tapGain (int side, int tap) const noexcept { return gains[(size_t) side][(size_t) tap]; }

private:
    // A tap read as four fixed weights (the Hermite polynomial at its fraction, times the
    // tap's gain) on four neighbouring samples, oldest first: back + 3 .. back behind the
    // newest.
    struct Tap
    {
        int back = 2;
        float w[4] {};
    };

    void settle (int side) noexcept;
    // The tap sum of one side for the sample written at index `newest` of its ring, when
    // `fresh` samples had been written since the last clear (LazyRing::fresh).
    float tapSum (int side, int newest, int fresh) const noexcept;
    // tapSum for n samples written from index `first` on, when `fresh` samples had been
    // written before them.
    void tapSums (int side, int first, int fresh, int n, float* sums) const noexcept;
    // tapSums for 4 * groups samples whose newest inputs sit from index q - 1 on, none
    // wrapping, when every tap reads samples written since the last clear: the samples side by
    // side, each in a vector of tapSum's four accumulators.
    template <int groups> void sumGroups (int side, int q, float* sums) const noexcept;

    double sampleRate = 48000.0;
    kvd::LazyRing input; // both sides' taps read it
    std::array<Allpass, 2> allpass;
    std::array<std::array<float, kTaps>, 2> targetDelay {}, delay {}, gains {};
    std::array<std::array<Tap, kTaps>, 2> taps {};
    std::array<int, 2> reach {};   // the farthest sample a side's taps read
    std::array<bool, 2> moving {}; // some tap of the side is still gliding to its target
};
} // namespace sorn::dsp
