/*
 * Compares the tip texts for parameters and macros byte for byte with a tab-separated data file.
 * readExpectedTips loads that file into a map by parameter id and a list by macro slot, each entry
 * holding the current and the legacy text, and the tests ask the program's own functions for the
 * same ids and slots. A processor is created to supply the full list of parameter ids.
 */
#include "editor/StationTips.h"
#include "editor/StationTable.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

using vlk::hw::stationTip;

namespace
{
std::string tipBytes (const juce::String& id, bool legacy)
{
    return stationTip (id, legacy).toStdString(); // UTF-8
}

struct ExpectedTip
{
    std::string current, legacy; // at DSP revision 2 and below it
};

struct ExpectedTips
{
    std::map<std::string, ExpectedTip> station;
    std::vector<ExpectedTip> macros;
};

// The expected texts as UTF-8 bytes, one tab-separated row each.
ExpectedTips readExpectedTips()
{
    ExpectedTips tips;
    // Binary mode keeps the bytes as stored. If the file can't be opened the loop reads nothing,
    // and the size checks in the tests then fail.
    std::ifstream file (std::string (VLK_UI_TEST_DATA) + "/panel-tips.tsv", std::ios::binary);
    std::string line;
    while (std::getline (file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        size_t start = 0;
        // Empty fields are kept, so a row with three tabs has four fields even when a text is
        // blank.
        for (size_t tab; (tab = line.find ('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back (line.substr (start, tab - start));
        fields.push_back (line.substr (start));
        if (fields.size() != 4)
        {
            ADD_FAILURE() << "malformed row: " << line;
            continue;
        }
        // Macro rows are kept in file order, which therefore has to be slot order. A repeated
        // station id replaces the earlier row, and the count check then comes out short.
        if (fields[0] == "station")
            tips.station[fields[1]] = { fields[2], fields[3] };
        else
            tips.macros.push_back ({ fields[2], fields[3] });
    }
    return tips;
}
} // namespace

TEST (StationTips, EveryLayoutParameterByteForByte)
{
    const auto expected = readExpectedTips();
    ASSERT_EQ (expected.station.size(), 85u + 1u + 15u + 8u) << "table, breathSens, EQ bands, manual compressor";

    const juce::ScopedJuceInitialiser_GUI messageThread; // the processor's timers need one
    VelkorAudioProcessor processor;
    size_t withTips = 0;
    for (auto* p : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID;
        const auto row = expected.station.find (id.toStdString());
        // A parameter without a row must have an empty tip in both versions.
        const ExpectedTip none;
        const auto& tip = row != expected.station.end() ? row->second : none;
        // Counts matches, so that a row whose id no parameter has is noticed too.
        withTips += row != expected.station.end() ? 1 : 0;
        EXPECT_EQ (tipBytes (id, false), tip.current) << id;
        EXPECT_EQ (tipBytes (id, true), tip.legacy) << id;
    }
    EXPECT_EQ (withTips, expected.station.size()) << "every expected id is a layout parameter";

    // Unknown ids, even ones that look like a band or compressor setting, give an empty text.
    for (auto* id : { "", "eq3Type", "eqFoo", "c3Knee" })
        EXPECT_TRUE (stationTip (id, false).isEmpty()) << id;

    // The dash is U+2014 in three bytes, one character, not three Latin-1 ones.
    EXPECT_EQ (stationTip ("inHpOn", false).length(), 49);
    EXPECT_EQ (tipBytes ("inHpOn", false).substr (2, 5), " \xE2\x80\x94 ");
}

TEST (StationTips, EveryStationControlHasATip)
{
    for (const auto& row : vlk::hw::kStations)
    {
        for (auto* id : row.knobIds)
        {
            if (id != nullptr)
            {
                EXPECT_TRUE (stationTip (id, false).isNotEmpty()) << id;
            }
        }
        for (int c = 0; c < vlk::hw::cellCount (row); ++c)
            EXPECT_TRUE (stationTip (row.cells[(size_t) c].id, false).isNotEmpty()) << row.cells[(size_t) c].id;
    }
}

TEST (StationTips, MacroTipsFollowTheRevision)
{
    const auto expected = readExpectedTips().macros;
    ASSERT_EQ (expected.size(), vlk::hw::kMacroTips.size());
    for (int slot = 0; slot < 6; ++slot)
    {
        const auto& tip = expected[(size_t) slot];
        EXPECT_EQ (std::string (vlk::hw::kMacroTips[(size_t) slot]), tip.current) << slot;
        EXPECT_EQ (vlk::hw::macroTip (slot, false).toStdString(), tip.current) << slot;
        EXPECT_EQ (vlk::hw::macroTip (slot, true).toStdString(), tip.legacy) << slot;
    }
    EXPECT_EQ (std::string (vlk::hw::kLegacyCleanTip), expected[1].legacy);
    EXPECT_NE (expected[1].legacy, expected[1].current);
    // Slots run from 0 to 5; one below and one above give an empty text.
    EXPECT_TRUE (vlk::hw::macroTip (-1, false).isEmpty());
    EXPECT_TRUE (vlk::hw::macroTip (6, true).isEmpty());
}
