#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trelo4
{
// The one font factory of the toolkit and the panel: the default sans typeface at the given
// height, style "Bold" or "Regular". No cache; fonts are cheap to build.
juce::Font brandFont (float height, bool bold);
} // namespace trelo4
