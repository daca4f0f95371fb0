#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <vector>

namespace vlk::analysis
{
// The settings of the chain's linear part: the input high-pass, the five EQ bands and the
// air shelf. Kept with a learned take (the chain it was heard through), stored as the
// "DEZER" element, rendered by the processor's static response. A plain value.
struct LinearDezer
{
    static constexpr int numBands = 5;
    static constexpr int keySize = 27;

    bool hpOn = true;
    float hpFreq = 80.0f; // Hz
    std::array<bool, numBands> bandOn { false, false, false, false, false };
    std::array<float, numBands> bandFreq { 120.0f, 350.0f, 1200.0f, 4000.0f, 10000.0f }; // Hz
    std::array<float, numBands> bandGain { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };               // dB
    std::array<float, numBands> bandQ { 0.9f, 0.9f, 0.9f, 0.9f, 0.9f };
    int eq1Type = 0; // 0 Shelf, 1 Bell, 2 Cut
    int eq5Type = 0;
    bool airOn = true;
    float airAmt = 0.3f;      // 0..1, 1 = 6 dB of shelf
    float airFreq = 12000.0f; // Hz

    // The chain flattened for a cache key: hpOn, hpFreq, eq1Type, eq5Type, airOn, airAmt,
    // airFreq, then on, frequency, gain and Q of bands 1 to 5; switches as 1 or 0.
    std::vector<float> key() const;

    // The "DEZER" element: 27 attributes, "hpOn" ... "airFreq", then "eq1On", "eq1Freq",
    // "eq1Gain", "eq1Q" and so on to "eq5Q".
    juce::ValueTree toValueTree() const;

    // Reads a "DEZER" element into `chain` only when every attribute is present, finite and
    // inside its inclusive bounds (a type after its fraction is cut off); otherwise gives
    // false and leaves `chain` as it was.
    static bool fromValueTree (const juce::ValueTree& tree, LinearDezer& chain);
};
} // namespace vlk::analysis
