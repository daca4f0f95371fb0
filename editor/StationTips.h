#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The tooltips of the panel's parameter controls. The texts hold dashes outside ASCII: they are
// UTF-8 bytes, to be turned into text with juce::String::fromUTF8 (a plain const char* is read
// as ASCII). Some wording follows the loaded state's DSP revision: `legacy` is true below 2.
namespace vlk::hw
{
// The six PLAY macros' tips in deck order (that of kMacroIds).
inline constexpr std::array<const char*, 6> kMacroTips {
    "TUNE — scales correction strength around the stored setting; 50 % is neutral",
    "CLEAN — scales de-harsh, de-ess, breath and floor together; 50 % is neutral",
    "TONE — scales the EQ moves and air together; 50 % is neutral",
    "BODY — scales both compressors and drive together; 50 % is neutral",
    "SPACE — scales delay and reverb mix together; 50 % is neutral",
    "LEVEL — scales how far the rider may ride; 50 % is neutral",
};

// Slot 1 below DSP revision 2, where CLEAN does not drive breath and floor.
inline constexpr const char* kLegacyCleanTip = "CLEAN — scales de-harsh and de-ess together; 50 % is neutral";

// The tip of PLAY macro slot 0 to 5; empty for any other slot.
juce::String macroTip (int slot, bool legacy);

// The tip of a DESIGN knob or soft cell for the parameter id; empty when the id has none.
juce::String stationTip (const juce::String& parameterId, bool legacy);
} // namespace vlk::hw
