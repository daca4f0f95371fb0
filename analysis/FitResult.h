#pragma once

#include "FitDezer.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace vlk::analysis
{
// What a fit published: the fit values that differ from the fit base after the fit, in id
// order, and the five readout sentences (tone, dynamics, sibilance, space, tune).
struct FitResult
{
    struct Move
    {
        juce::String id; // a FitDezer::id
        float value;     // plain units
    };

    std::vector<Move> moves;
    juce::String toneNote, dynamicsNote, sibilanceNote, spaceNote, tuneNote;

    // The sentences in the order of kFitLineKeys.
    std::array<juce::String*, 5> notes() noexcept
    {
        return { &toneNote, &dynamicsNote, &sibilanceNote, &spaceNote, &tuneNote };
    }
    std::array<const juce::String*, 5> notes() const noexcept
    {
        return { &toneNote, &dynamicsNote, &sibilanceNote, &spaceNote, &tuneNote };
    }

    // One move for each value of `after` that differs from `base` by the changed-value test.
    static std::vector<Move> movesBetween (const FitDezer& base, const FitDezer& after);
};
} // namespace vlk::analysis
