#pragma once

#include "ToneAxis.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>

namespace vlk::analysis
{
// The measured description of one voice. A plain value, copied whole between threads; it is
// usable exactly when confidence is above 0, and the default (confidence 0) means "none".
// Stored profiles come back only through the checks of ProfileGuards.h.
struct Profile
{
    enum Source : int
    {
        acapella = 0,    // a vocal or acapella file; factory targets too
        mixIsolated = 1, // a full mix whose vocal band was isolated before measuring
        captured = 2     // the singer's own take, captured by LEARN
    };

    int version = 2; // 1: stored before the voiced/active group existed
    int source = Source::acapella;
    float confidence = 0.0f;                  // 0..1
    std::array<float, kToneBands> tonalDb {}; // dB per mel band, loudness normalised to -23 LUFS
    float stVarianceLu = 0.0f;                // RMS deviation of 100 ms loudness from its local median, LU
    float crestDb = 0.0f;                     // peak minus RMS level, dB
    float density = 0.0f;                     // 0..1, 1 when short-term loudness hardly moves
    float sibilanceRatioDb = 0.0f;            // share of the 5..10 kHz band, dB
    float sibTransientRate = 0.0f;            // sibilant onsets per second
    float wetRatio = 0.0f;                    // 0..1, reverberant tail energy after phrase ends
    float decayEstimateS = 0.0f;              // reverberation decay, s
    float preDelayHintMs = 0.0f;              // room pre-delay, ms
    float spaceConfidence = 0.0f;             // 0..1
    int tuneStyle = 0;                        // 0 natural, 1 tightly tuned, 2 hard-tuned
    float refLoudnessLufs = -23.0f;
    float voicedFraction = 0.0f; // 0..1 of the active blocks
    float voicedSeconds = 0.0f;
    float noteSeconds = 0.0f;   // steady sung notes of at least 150 ms
    float activeSeconds = 0.0f; // blocks within 20 LU of the mean loudness
    int bandBreadth = 0;        // 0..40 bands within 30 dB of the loudest
    float wobbleCents = 0.0f;   // not serialised
    float transitionMs = 0.0f;  // not serialised
    juce::String presetTarget;  // the factory preset this is the target of; empty when measured

    // The "PROFILE" element: attributes only, in a fixed order.
    juce::ValueTree toValueTree() const;

    // Reads an element with defaults for missing attributes, clamping "version" and
    // "bandBreadth" and filtering "presetTarget". It does not validate: use profileFromTree
    // or acceptedProfile for anything stored.
    static Profile fromValueTree (const juce::ValueTree& tree);
};

// A stored property as a number the way the framework converts one (a text gives its leading
// number, "nan" and "inf" included; what is no number gives 0), except that an exponent of
// many digits saturates instead of overflowing the framework's parser.
double numberOf (const juce::var& property);
} // namespace vlk::analysis
