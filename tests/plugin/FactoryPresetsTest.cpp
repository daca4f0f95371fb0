// The factory preset table and its target profiles.
#include "plugin/FactoryPresets.h"
#include "analysis/ProfileGuards.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <thread>

namespace presets = vlk::presets;

namespace
{
// Compares exactly, since defaults are assigned rather than computed. Confidence is the telling
// field: a profile built from a filled row carries 0.85, even where its loudness equals the
// default -23.
bool isDefault (const vlk::analysis::Profile& p)
{
    return p.version == 2 && p.source == 0 && p.confidence == 0.0f && p.refLoudnessLufs == -23.0f &&
           p.presetTarget.isEmpty() && p.tonalDb == vlk::analysis::Profile().tonalDb && p.density == 0.0f &&
           p.tuneStyle == 0;
}

// Averages columns first to first + count - 1, so (row, 32, 8) covers 32 to 39. The count must be
// above zero and the span must stay inside the row, as neither is checked.
float meanOf (const presets::ProfileRow& row, int first, int count)
{
    float sum = 0.0f;
    for (int b = first; b < first + count; ++b)
        sum += row[(size_t) b];
    return sum / (float) count;
}
} // namespace

// Pins row positions as well as category totals, because presets are loaded by index: inserting a
// row in the middle would shift every later one.
TEST (FactoryPresets, CategoriesInMenuOrder)
{
    const auto& rows = presets::all();
    ASSERT_EQ (rows.size(), 66u);

    std::vector<std::string> firstSeen;
    std::map<std::string, int> counts, firstRow;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const std::string category = rows[i].category;
        // The old count is zero only at a category's first row, so later rows of the same category
        // leave its order and first index alone.
        if (counts[category]++ == 0)
        {
            firstSeen.push_back (category);
            firstRow[category] = (int) i;
        }
    }
    EXPECT_EQ (firstSeen,
               (std::vector<std::string> { "Pop", "RnB", "Rap", "Drill", "Rock", "Country", "Voice", "Learn" }));
    EXPECT_EQ (firstRow, (std::map<std::string, int> { { "Pop", 0 },
                                                       { "RnB", 8 },
                                                       { "Rap", 15 },
                                                       { "Drill", 22 },
                                                       { "Rock", 29 },
                                                       { "Country", 35 },
                                                       { "Voice", 40 },
                                                       { "Learn", 45 } }));
    // Totals include the rows after the Learn block: Pop has 8 at the start and 6 late ones, which
    // makes 14.
    EXPECT_EQ (counts, (std::map<std::string, int> { { "Pop", 14 },
                                                     { "RnB", 8 },
                                                     { "Rap", 7 },
                                                     { "Drill", 8 },
                                                     { "Rock", 7 },
                                                     { "Country", 5 },
                                                     { "Voice", 5 },
                                                     { "Learn", 12 } }));
    // These twelve rows account for the whole Learn count, so no Learn row can sit elsewhere.
    for (size_t i = 45; i <= 56; ++i)
        EXPECT_STREQ (rows[i].category, "Learn") << i;
    const char* late[] { "Pop", "Pop", "Pop", "Pop", "Rock", "RnB", "Drill", "Pop", "Pop" };
    for (size_t i = 57; i < 66; ++i)
        EXPECT_STREQ (rows[i].category, late[i - 57]) << i;

    // A row's name also becomes its profile's presetTarget and is written into the stored text
    // line, so it has to be unique and keep to plain characters.
    std::set<std::string> names;
    for (const auto& row : rows)
    {
        const juce::String name (row.name);
        EXPECT_TRUE (names.insert (row.name).second) << row.name;
        EXPECT_TRUE (name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -"))
            << row.name;
        EXPECT_FALSE (juce::String (row.tagline).isEmpty() || juce::String (row.description).isEmpty());
    }
    EXPECT_STREQ (rows[9].description, "Low body kept, top eased; the baritone R&B seat.");
    EXPECT_STREQ (rows[65].name, "Master Take");
}

TEST (FactoryPresets, OverridesNameRealParametersWithLegalValues)
{
    // A real processor supplies the parameter list, so renaming a parameter or narrowing its range
    // fails here for each row that relies on it.
    VelkorAudioProcessor processor;
    for (const auto& row : presets::all())
    {
        SCOPED_TRACE (row.name);
        EXPECT_GE (row.overrides.size(), 5u);
        EXPECT_LE (row.overrides.size(), 15u);
        std::set<std::string> seen;
        for (const auto& o : row.overrides)
        {
            SCOPED_TRACE (o.id);
            EXPECT_TRUE (seen.insert (o.id).second) << "named twice";
            // Loading a row leaves these three as the user set them, so no row may name them.
            for (auto* reserved : { "mode", "bypass", "gmBypass" })
                EXPECT_STRNE (o.id, reserved);

            auto* param = processor.apvts.getParameter (o.id);
            // Stops the whole test, as the checks below dereference the parameter.
            ASSERT_NE (param, nullptr) << "no such parameter";
            const auto& range = param->getNormalisableRange();
            EXPECT_GE (o.value, range.start);
            EXPECT_LE (o.value, range.end);
            // The range check alone would let 0.5 through for a switch.
            if (dynamic_cast<juce::AudioParameterBool*> (param) != nullptr)
            {
                EXPECT_TRUE (o.value == 0.0f || o.value == 1.0f);
            }
            // A choice is stored as its index: with three choices only 0, 1 and 2 pass, and 1.5 or
            // 3 fail.
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
            {
                EXPECT_TRUE (o.value == std::floor (o.value) && o.value < (float) choice->choices.size());
            }
            // A value the parameter can hold comes back from its normalised form unchanged.
            EXPECT_NEAR (range.convertFrom0to1 (range.convertTo0to1 (o.value)), o.value,
                         1.0e-4f * std::max (1.0f, std::abs (o.value)));
        }
    }
}

TEST (FactoryPresets, TargetOfTheFirstRow)
{
    // Spot values from both ends of the tonal curve and from the single figures show a column that
    // has slipped out of place.
    const auto p = presets::profileFor (0);
    EXPECT_EQ (p.version, 2);
    EXPECT_EQ (p.source, 0);
    EXPECT_FLOAT_EQ (p.confidence, 0.85f);
    EXPECT_FLOAT_EQ (p.tonalDb[0], 1.08f);
    EXPECT_FLOAT_EQ (p.tonalDb[39], -9.25f);
    EXPECT_FLOAT_EQ (p.density, 0.323f);
    EXPECT_FLOAT_EQ (p.stVarianceLu, 2.353f);
    EXPECT_FLOAT_EQ (p.crestDb, 12.83f);
    EXPECT_FLOAT_EQ (p.sibilanceRatioDb, -30.03f);
    EXPECT_FLOAT_EQ (p.wetRatio, 0.332f);
    EXPECT_FLOAT_EQ (p.decayEstimateS, 0.79f);
    EXPECT_FLOAT_EQ (p.spaceConfidence, 0.7f);
    EXPECT_EQ (p.tuneStyle, 0);
    EXPECT_FLOAT_EQ (p.refLoudnessLufs, -26.04f);
    EXPECT_EQ (p.presetTarget, "Glass Lead");
    // A factory target has no measured take behind it, so these fields stay at zero.
    for (float zero : { p.sibTransientRate, p.preDelayHintMs, p.voicedFraction, p.voicedSeconds, p.noteSeconds,
                        p.activeSeconds, p.wobbleCents, p.transitionMs })
        EXPECT_EQ (zero, 0.0f);
    EXPECT_EQ (p.bandBreadth, 0);

    // Together with row 0 these rows cover the tune styles 0, 1 and 2.
    EXPECT_EQ (presets::profileFor (20).tuneStyle, 2);
    EXPECT_EQ (presets::profileFor (62).tuneStyle, 1);
    EXPECT_FLOAT_EQ (presets::profileFor (24).tonalDb[39], -13.8f);
}

TEST (FactoryPresets, IndicesOutsideTheTableGiveNoTarget)
{
    // 66 is the first index past the end, and the extreme integers catch index arithmetic that
    // would overflow or wrap.
    for (int index : { -1, 66, 1000, INT_MIN, INT_MAX })
        EXPECT_TRUE (isDefault (presets::profileFor (index))) << index;
}

// Every row, the teaching rows too, is a full target that survives storage as plain text.
TEST (FactoryPresets, EveryTargetIsStorable)
{
    const auto& rows = presets::all();
    for (int i = 0; i < presets::kNumFactoryPresets; ++i)
    {
        const auto p = presets::profileFor (i);
        EXPECT_EQ (p.presetTarget, juce::String (rows[(size_t) i].name)) << i;
        EXPECT_FLOAT_EQ (p.confidence, 0.85f);
        EXPECT_TRUE (vlk::analysis::profileIsSane (p)) << i;

        // The profile goes out to text and back through the accepting reader, which must take the
        // line before the fields of read mean anything.
        const auto line = vlk::analysis::profileToLine (p).toStdString();
        vlk::analysis::Profile read;
        ASSERT_TRUE (vlk::analysis::acceptedProfileLine (line, read)) << line;
        EXPECT_EQ (read.presetTarget, p.presetTarget);
        EXPECT_EQ (read.tonalDb, p.tonalDb); // two decimals are the table's own precision
    }
    // profileFromRow sees only numbers, so the name stays empty here; profileFor is the one that
    // adds it.
    const auto source = presets::profileFromRow (presets::kPresetSourceProfile.data());
    EXPECT_FLOAT_EQ (source.confidence, 0.85f);
    EXPECT_FLOAT_EQ (source.refLoudnessLufs, -30.47f);
    EXPECT_TRUE (source.presetTarget.isEmpty());
}

// The cases build on one row that is changed step by step, so each check depends on the values
// left by those before it.
TEST (FactoryPresets, ProfileFromRowEdgeCases)
{
    presets::ProfileRow row {};
    EXPECT_TRUE (isDefault (presets::profileFromRow (row.data())));

    // Entries no larger than 0.0005 in size still count as zero, so this row is as empty as the
    // one above.
    row[3] = 0.0004f;
    row[44] = -0.0005f;
    EXPECT_TRUE (isDefault (presets::profileFromRow (row.data())));

    row = {};
    // One filled column is enough to make a target. This loudness equals the default, so only the
    // confidence shows that the row was used.
    row[48] = -23.0f;
    const auto quiet = presets::profileFromRow (row.data());
    EXPECT_FLOAT_EQ (quiet.confidence, 0.85f);
    EXPECT_EQ (quiet.refLoudnessLufs, -23.0f);

    // The style is cut toward zero, not rounded: 1.9 gives 1 and -0.9 gives 0.
    row[47] = 1.9f;
    EXPECT_EQ (presets::profileFromRow (row.data()).tuneStyle, 1);
    row[47] = -0.9f;
    EXPECT_EQ (presets::profileFromRow (row.data()).tuneStyle, 0);

    // A broken row gives no target rather than a profile holding NaN.
    row[10] = std::nanf ("");
    EXPECT_TRUE (isDefault (presets::profileFromRow (row.data())));
    row[10] = 0.0f;
    // Infinity has no defined conversion to int, so it must be caught before the cast. Only the
    // style is checked here, not whether the rest of the row survives.
    row[47] = std::numeric_limits<float>::infinity();
    EXPECT_EQ (presets::profileFromRow (row.data()).tuneStyle, 0);
}

TEST (FactoryPresets, TableIsBuiltOnceAcrossThreads)
{
    // Each thread writes its own slot, and the joins come before the reads, so the test itself has
    // no data race. Equal addresses mean that all callers share one table.
    const std::vector<presets::FactoryPreset>* seen[2] {};
    std::thread a ([&] { seen[0] = &presets::all(); });
    std::thread b ([&] { seen[1] = &presets::all(); });
    a.join();
    b.join();
    EXPECT_EQ (seen[0], seen[1]);
    EXPECT_EQ (seen[0], &presets::all());
    EXPECT_EQ (seen[0]->size(), 66u);
}

// The shape all 66 tonal rows share: a vocal spectrum rising to its peak at band 6 or 7,
// a dip at band 26 or 27 and a fall to its lowest at band 39; "Basement Dark" has the least
// top end relative to its lows.
TEST (FactoryPresets, TonalRowsShareOneVocalShape)
{
    float leastTopOverLows = 1.0e9f;
    int darkest = -1;
    for (int i = 0; i < presets::kNumFactoryPresets; ++i)
    {
        SCOPED_TRACE (presets::all()[(size_t) i].name);
        const auto& row = presets::kPresetProfiles[(size_t) i];
        // Columns 0 to 39 hold the tonal bands. Later columns hold other figures and must stay out
        // of the minimum and maximum searches.
        const auto tonalEnd = row.begin() + 40;

        // Scaled by 1000, a three-decimal value lies next to a whole number, while 1.2345 becomes
        // 1234.5 and misses by 0.5. The tolerance absorbs float rounding.
        for (auto v = row.begin(); v != row.end(); ++v)
            EXPECT_NEAR (*v * 1000.0f, std::round (*v * 1000.0f), 0.01f) << "more than three decimals";
        EXPECT_GE (*std::min_element (row.begin(), tonalEnd), -16.01f);
        EXPECT_LE (*std::max_element (row.begin(), tonalEnd), 32.88f);

        const auto peak = (int) (std::max_element (row.begin(), tonalEnd) - row.begin());
        EXPECT_TRUE (peak == 6 || peak == 7) << peak;
        EXPECT_GE (row[(size_t) peak], 31.8f);
        EXPECT_LE (row[(size_t) peak], 32.9f);
        EXPECT_TRUE (row[0] < row[1] && row[1] < row[2] && row[2] < row[3]);
        EXPECT_EQ (*std::min_element (row.begin(), row.begin() + peak), row[0]);

        // The search covers bands 22 to 30 only, because the fall at the top goes lower than the
        // dip.
        const auto dip = (int) (std::min_element (row.begin() + 22, row.begin() + 31) - row.begin());
        EXPECT_TRUE (dip == 26 || dip == 27) << dip;

        EXPECT_GE (row[39], -15.1f);
        EXPECT_LE (row[39], -5.8f);
        // Compares values, not positions, so another band may equal the last one but none may lie
        // below it.
        EXPECT_EQ (*std::min_element (row.begin() + peak, tonalEnd), row[39]);

        EXPECT_FLOAT_EQ (row[46], 0.7f);

        // Bands 32 to 39 against bands 0 to 7. Taking the difference cancels the row's overall
        // level: raising every band by 2 dB changes nothing.
        const float topOverLows = meanOf (row, 32, 8) - meanOf (row, 0, 8);
        // The start value is far above any real difference, so the first row always takes the
        // lead; on a tie the earlier row keeps it.
        if (topOverLows < leastTopOverLows)
        {
            leastTopOverLows = topOverLows;
            darkest = i;
        }
    }
    EXPECT_EQ (darkest, 24);
}
