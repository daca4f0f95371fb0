/*
 * Holds the toolkit's and the panel's colours, the process-wide effects level and the two brand
 * font styles to fixed expectations, so that an unintended change fails a test. The colours are
 * checked from one table, in which a row ties a label and a live constant to its expected number.
 * The font checks compare properties of the font objects and draw nothing. The effects level is
 * the one piece of shared state here: its test expects full level on entry and puts it back before
 * it ends.
 */
#include "shared/toolkit/Palette.h"
#include "editor/PanelPalette.h"
#include "shared/toolkit/BrandFont.h"

#include <gtest/gtest.h>

namespace
{
// One row of the table. A deliberate colour change needs the same change in its row's number, or
// the test fails under the row's label.
struct Named
{
    const char* name;
    // A reference, not a copy: the colour is read when the test runs, so the table doesn't depend
    // on its values being ready when it is built.
    const juce::Colour& colour;
    // Alpha is the top byte, then red, green and blue. In 0x7338424C the alpha is 0x73, 115 of 255
    // or about 45 %, over the same 38424C that colours::line holds opaque.
    juce::uint32 argb;
};

// Every constant of the toolkit's and the panel's palettes, with the value it must hold.
const Named kPalette[] = {
    { "colours::background", trelo4::colours::background, 0xFF060709 },
    { "colours::panel", trelo4::colours::panel, 0xFF111317 },
    { "colours::panelRaised", trelo4::colours::panelRaised, 0xFF1D2229 },
    { "colours::line", trelo4::colours::line, 0xFF38424C },
    { "colours::text", trelo4::colours::text, 0xFFDDE3E8 },
    { "colours::textBright", trelo4::colours::textBright, 0xFFF8FBFF },
    { "colours::textDim", trelo4::colours::textDim, 0xFF8A9099 },
    { "colours::accent", trelo4::colours::accent, 0xFFFF4A2B },
    { "colours::accentWarm", trelo4::colours::accentWarm, 0xFFFF7D57 },
    { "colours::accentAmber", trelo4::colours::accentAmber, 0xFFFFB06B },
    { "colours::accentDeep", trelo4::colours::accentDeep, 0xFFFF6D52 },
    { "meter::rms", trelo4::theme::meter::rms, 0xFF45E6A5 },
    { "meter::track", trelo4::theme::meter::track, 0xFF0B0E12 },
    { "meter::tick", trelo4::theme::meter::tick, 0x7338424C },
    { "graph::grid", trelo4::theme::graph::grid, 0x2E38424C },
    { "graph::gridZero", trelo4::theme::graph::gridZero, 0x5738424C },
    { "graph::curve", trelo4::theme::graph::curve, 0xFF55D6FF },
    { "graph::curveFill", trelo4::theme::graph::curveFill, 0x4755D6FF },
    { "graph::backdrop", trelo4::theme::graph::backdrop, 0x2E000000 },
    { "accentFamily::eq", trelo4::theme::accentFamily::eq, 0xFF55D6FF },
    { "accentFamily::modulation", trelo4::theme::accentFamily::modulation, 0xFFB98CFF },
    { "glass::field", trelo4::glass::field, 0xFF050608 },
    { "glass::glassBg", trelo4::glass::glassBg, 0xFF0B0D11 },
    { "glass::bar", trelo4::glass::bar, 0xFF14161C },
    { "glass::chip", trelo4::glass::chip, 0xFF1B1F26 },
    { "glass::chipHi", trelo4::glass::chipHi, 0xFF242933 },
    { "glass::line", trelo4::glass::line, 0xFF272C35 },
    { "glass::lineSoft", trelo4::glass::lineSoft, 0xFF1A1E25 },
    { "glass::textHi", trelo4::glass::textHi, 0xFFF2F5F8 },
    { "glass::textMid", trelo4::glass::textMid, 0xFFC4CAD3 },
    { "glass::textDim", trelo4::glass::textDim, 0xFF79818C },
    { "glass::textFaint", trelo4::glass::textFaint, 0xFF4E555F },
    { "glass::textOnLight", trelo4::glass::textOnLight, 0xFF0B0D11 },
    { "glass::meterLo", trelo4::glass::meterLo, 0xFF23384F },
    { "glass::meterHi", trelo4::glass::meterHi, 0xFF86D4F2 },
    { "glass::meterPeak", trelo4::glass::meterPeak, 0xFFC6D6E4 },
    { "glass::meterTrack", trelo4::glass::meterTrack, 0xFF10141A },
    { "glass::waveLo", trelo4::glass::waveLo, 0xFF141C28 },
    { "glass::waveHi", trelo4::glass::waveHi, 0xFF32475F },
    { "theme::candidateCopper", vlk::theme::candidateCopper, 0xFFD97E45 },
    { "theme::candidateAmber", vlk::theme::candidateAmber, 0xFFE08A3C },
    { "theme::candidateRose", vlk::theme::candidateRose, 0xFFDC7356 },
    { "theme::light", vlk::theme::light, 0xFFD97E45 },
    { "theme::lightDim", vlk::theme::lightDim, 0xFF7E4928 },
    { "theme::lightSoft", vlk::theme::lightSoft, 0xFFFFCFB0 },
    { "hw::plate", vlk::hw::plate, 0xFF13161B },
    { "hw::plateDeck", vlk::hw::plateDeck, 0xFF1B1F26 },
    { "hw::plateRail", vlk::hw::plateRail, 0xFF0E1013 },
    { "hw::engrave", vlk::hw::engrave, 0xFFC9CDD4 },
    { "hw::engraveDim", vlk::hw::engraveDim, 0xFF7E848E },
    { "hw::litEngrave", vlk::hw::litEngrave, 0xFFEAF0F6 },
    { "hw::screenGlass", vlk::hw::screenGlass, 0xFF070A10 },
    { "hw::screenFloor", vlk::hw::screenFloor, 0xFF05070C },
    { "hw::techHi", vlk::hw::techHi, 0xFFC3D2DC },
    { "hw::techMid", vlk::hw::techMid, 0xFF8CA1AD },
    { "hw::techDim", vlk::hw::techDim, 0xFF5C6C77 },
    { "hw::techFaint", vlk::hw::techFaint, 0xFF39444D },
    { "hw::keyFace", vlk::hw::keyFace, 0xFF0D1218 },
    { "hw::keyFaceLo", vlk::hw::keyFaceLo, 0xFF0A0E13 },
    { "hw::voiceCore", vlk::hw::voiceCore, 0xFFF4EBDD },
    { "hw::stageHues[0] IN", vlk::hw::stageHues[0], 0xFF4FA8E8 },
    { "hw::stageHues[1] TUNE", vlk::hw::stageHues[1], 0xFF35D2EC },
    { "hw::stageHues[2] SHAPE", vlk::hw::stageHues[2], 0xFF3BE8B0 },
    { "hw::stageHues[3] COMP", vlk::hw::stageHues[3], 0xFFFFC848 },
    { "hw::stageHues[4] COLOR", vlk::hw::stageHues[4], 0xFFFF8A42 },
    { "hw::stageHues[5] DOUBLE", vlk::hw::stageHues[5], 0xFFFF5FA8 },
    { "hw::stageHues[6] SPACE", vlk::hw::stageHues[6], 0xFF9C6BFF },
    { "hw::stageHues[7] LEVEL", vlk::hw::stageHues[7], 0xFFD8E8F4 },
};
} // namespace

TEST (Palette, EveryConstantHoldsItsValue)
{
    // EXPECT carries on after a mismatch, so one run names every wrong colour.
    for (const auto& c : kPalette)
        EXPECT_EQ (c.colour.getARGB(), c.argb) << c.name;
}

TEST (Palette, EffectsLevelIsOneProcessWideValue)
{
    // Must be a reference: a copy would leave the store untouched by the writes below and make the
    // address check fail.
    auto& level = vlk::hw::effectsLevelStore();
    // Holds only if tests run earlier in this process left the level at 1, as the options menu's
    // tests do in their TearDown.
    EXPECT_EQ (level, 1.0f);
    level = 0.0f;
    // The same address from a second call shows one stored object, which equal values alone
    // wouldn't prove.
    EXPECT_EQ (&vlk::hw::effectsLevelStore(), &level);
    EXPECT_EQ (vlk::hw::effectsLevelStore(), 0.0f);
    // Later tests in the process start from this level. The checks above don't abort the test, so
    // this line runs even when one of them fails.
    level = 1.0f;
}

TEST (BrandFont, BoldAndRegularDifferOnlyInStyle)
{
    const auto bold = trelo4::brandFont (13.0f, true);
    const auto regular = trelo4::brandFont (13.0f, false);
    EXPECT_EQ (bold.getTypefaceStyle(), "Bold");
    EXPECT_EQ (regular.getTypefaceStyle(), "Regular");
    EXPECT_EQ (bold.getTypefaceName(), regular.getTypefaceName());
    // JUCE's placeholder for the platform's default sans-serif, so the check doesn't depend on
    // which fonts are installed.
    EXPECT_EQ (bold.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FLOAT_EQ (bold.getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (regular.getHeight(), 13.0f);
    EXPECT_FALSE (regular.isUnderlined());
    // Font equality also covers height, underline, kerning and horizontal scale, so this catches a
    // difference that the single checks above don't look at. withTypefaceStyle returns a changed
    // copy and leaves bold as it is.
    EXPECT_EQ (bold.withTypefaceStyle ("Regular"), regular);
}
