#pragma once

#include <array>

// Names the fit shares with the saved state, the presets and the editor.
namespace vlk::analysis
{
// What kind of target the current fit aims at; stored with the fit base.
enum class FitOrigin : int
{
    reference = 0,  // a reference file the user dropped
    dezerTarget = 1 // the chain's own target, set by a factory preset
};

// The five readout keys in domain order: the state properties and the user preset extras.
inline constexpr std::array<const char*, 5> kFitLineKeys { "fitTone", "fitDynamics", "fitSibilance", "fitSpace",
                                                           "fitTune" };
} // namespace vlk::analysis
