#pragma once

#include <juce_core/juce_core.h>

namespace vlk::analysis
{
// What a fit would do at a match amount of 100 %, and why: the planned moves of the five
// domains (tone, dynamics, sibilance, space, tune) and one readout sentence for each.
struct FitPlan
{
    bool toneAllowed = false; // the take is strong enough for tonal and level decisions

    float eq1Delta = 0.0f, eq2Delta = 0.0f, eq4Delta = 0.0f; // dB
    bool eq1Skip = false, eq2Skip = false, eq4Skip = false;  // the band sits where the fit may not move it
    float airDelta = 0.0f;                                   // air amount, 1 = 6 dB of shelf
    float c1Delta = 0.0f, c2Delta = 0.0f;                    // compressor amounts

    bool deEss = false;    // raise the de-esser ...
    float deTarget = 0.0f; // ... toward this amount
    bool tune = false;     // the tune settings follow the target
    int tunePath = 1;      // 0 Classic, 1 Natural
    float tuneSpeed = 0.5f, tuneHumanize = 0.3f;

    juce::String toneNote, dynamicsNote, sibilanceNote, spaceNote, tuneNote;
};
} // namespace vlk::analysis
