#pragma once

// Static compression curves: the gain change in dB for a detector level. Stateless and
// allocation-free: safe on any thread.
namespace comp
{
enum Mode : int
{
    fet = 0,   // threshold -20 dB, 4:1, 3 dB knee
    opto = 1,  // threshold -10 dB, 12 dB knee, 2:1 rising toward 5:1 with the overshoot
    manual = 3 // the given threshold, ratio and knee
};

// Gain change in dB (at most 0) for a level in dB. Threshold, ratio and knee (dB) are read
// only in manual mode; a ratio below 1.0001 counts as 1.0001, a knee under 0.01 dB is hard.
float computeGainDb (Mode mode, float levelDb, float thresholdDb, float ratio, float kneeDb) noexcept;
} // namespace comp
