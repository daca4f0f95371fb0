/*
 * Turns the current preset into header text, steps through the factory table and decides whether a
 * profile is one of that table's targets. Two comparisons share the list kComparedScalars:
 * sameTargetFields is exact and also reads the cached-only scalars, while withinTolerance allows
 * for rounding and leaves them out. A field added to the shared list therefore changes both tests.
 * No state is kept between calls.
 */
#include "HeaderPresets.h"

#include "plugin/FactoryPresets.h"

#include <algorithm>
#include <cmath>

namespace vlk::ui
{
namespace
{
    using vlk::analysis::Profile;

    // The scalars both tests read, in declaration order.
    constexpr float Profile::*kComparedScalars[] = {
        &Profile::stVarianceLu, &Profile::crestDb,        &Profile::density,         &Profile::sibilanceRatioDb,
        &Profile::wetRatio,     &Profile::decayEstimateS, &Profile::spaceConfidence, &Profile::refLoudnessLufs,
    };
    // Compared exactly by the cache only: they do not decide whether a profile is a target.
    constexpr float Profile::*kCachedOnlyScalars[] = { &Profile::sibTransientRate, &Profile::preDelayHintMs };

    // Measured figures round-trip through text: a relative tolerance, absolute below 1.
    bool closeTo (float measured, float target)
    {
        // A measured 20 may differ by 0.02, a measured 0.3 by 0.001; without the floor of 1,
        // values near zero would need almost exact equality.
        return std::abs (measured - target) <= 0.001f * std::max (std::abs (measured), 1.0f);
    }

    constexpr float kToneToleranceDb = 0.006f;

    bool withinTolerance (const Profile& p, const Profile& q)
    {
        if (p.source != q.source || p.tuneStyle != q.tuneStyle || ! closeTo (p.confidence, q.confidence))
            return false;
        // Written as a negated <= so that a NaN in either band fails the match; a plain > would
        // let it through.
        for (std::size_t band = 0; band < p.tonalDb.size(); ++band)
            if (! (std::abs (p.tonalDb[band] - q.tonalDb[band]) <= kToneToleranceDb))
                return false;
        return std::all_of (std::begin (kComparedScalars), std::end (kComparedScalars),
                            [&] (auto field) { return closeTo (p.*field, q.*field); });
    }
} // namespace

juce::String presetLabel (const juce::String& userPresetName, const juce::String& presetName, bool presetIsUser)
{
    if (userPresetName.isNotEmpty())
        return userPresetName;
    if (presetName == "Default" && ! presetIsUser)
        return "PRESETS";
    return presetName;
}

juce::String presetsTooltip (const juce::String& label, bool labelShortened)
{
    const auto help =
        juce::String::fromUTF8 ("PRESETS \xE2\x80\x94 factory chains by style, each with a measured target "
                                "that MATCH fits toward. Save, rename and delete your own from this menu");
    return labelShortened ? label + ". " + help : help;
}

int steppedFactoryRow (const juce::String& presetName, bool fromUserPreset, int delta)
{
    const auto& rows = vlk::presets::all();
    const int count = (int) rows.size();
    if (count == 0)
        return -1;

    // The remainder keeps the sign of delta, so count is added before the last remainder: in 10
    // rows, -5 from row 2 gives -3 and then row 7. If two rows share a name, the first one counts.
    if (! fromUserPreset)
        for (int i = 0; i < count; ++i)
            if (presetName == juce::String::fromUTF8 (rows[(std::size_t) i].name))
                return (count + (delta % count + i) % count) % count; // -1 from row 0 is the last row
    return delta < 1 ? count - 1 : 0;
}

bool sameTargetFields (const Profile& a, const Profile& b)
{
    if (a.source != b.source || a.confidence != b.confidence || a.tonalDb != b.tonalDb || a.tuneStyle != b.tuneStyle)
        return false;
    const auto same = [&] (auto field) { return a.*field == b.*field; };
    return std::all_of (std::begin (kComparedScalars), std::end (kComparedScalars), same) &&
           std::all_of (std::begin (kCachedOnlyScalars), std::end (kCachedOnlyScalars), same);
}

bool matchesFactoryTarget (const Profile& profile)
{
    const int count = (int) vlk::presets::all().size();
    for (int row = 0; row < count; ++row)
    {
        const auto target = vlk::presets::profileFor (row);
        // A row whose target has zero confidence is passed over, so a profile that is just as
        // empty cannot match it.
        if (target.confidence > 0.0f && withinTolerance (profile, target))
            return true;
    }
    return false;
}
} // namespace vlk::ui
