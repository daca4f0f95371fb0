#pragma once

#include <array>

namespace vlk::hw
{
// The PLAY view's knob labels in deck order (that of kMacroIds), engraved on the plate under
// the deck's knobs.
inline constexpr std::array<const char*, 6> kMacroLabels { "TUNE", "CLEAN", "TONE", "BODY", "SPACE", "LEVEL" };
} // namespace vlk::hw
