#pragma once

#include "analysis/Profile.h"

#include <array>
#include <vector>

// The 66 factory presets and their target profiles. Constant after the first call to all();
// every function here is safe on any thread and takes no lock.
namespace vlk::presets
{
struct Override
{
    const char* id; // a parameter id of vlk::params::createLayout
    float value;    // plain units: switches 0 or 1, choices as their index
};

struct FactoryPreset
{
    const char* name;
    const char* category; // "Pop", "RnB", "Rap", "Drill", "Rock", "Country", "Voice" or "Learn"
    const char* tagline;
    const char* description;
    std::vector<Override> overrides;
};

inline constexpr int kNumFactoryPresets = 66;

// A compact profile: columns 0-39 tonalDb, then density, stVarianceLu, crestDb,
// sibilanceRatioDb, wetRatio, decayEstimateS, spaceConfidence, tuneStyle, refLoudnessLufs.
inline constexpr int kProfileRowSize = 49;
using ProfileRow = std::array<float, kProfileRowSize>;

// Row i is the target of preset i.
extern const std::array<ProfileRow, kNumFactoryPresets> kPresetProfiles;
// The voice the factory chains were authored on.
extern const ProfileRow kPresetSourceProfile;

// The rows, indexed by preset identity.
const std::vector<FactoryPreset>& all();

// The profile a row of 49 numbers describes (confidence 0.85), or the default profile for a
// row of (near) zeros.
vlk::analysis::Profile profileFromRow (const float* row);

// The target of factory row `index` with its name as preset target; the default profile
// for an index outside 0..65.
vlk::analysis::Profile profileFor (int index);
} // namespace vlk::presets
