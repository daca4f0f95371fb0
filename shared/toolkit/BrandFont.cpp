/*
 * Builds a sans-serif font from a height and weight flag.
 */
#include "BrandFont.h"

namespace trelo4
{
juce::Font brandFont (float height, bool bold)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), bold ? "Bold" : "Regular", height);
}
} // namespace trelo4
