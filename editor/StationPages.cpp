/*
 * Builds the list of cell pages for a station: one page from the station table's row, then fixed
 * extra pages for the three larger stations. The helpers return those extra pages as literal
 * tables, and pagesForStation() puts them after the first page. Each call builds a fresh list and
 * shares no state.
 */
#include "StationPages.h"

#include <juce_core/juce_core.h>

namespace vlk::hw
{
namespace
{
    std::vector<StationPage> shapeBands()
    {
        // Bands 1 and 5 alone carry a TYPE cell; the three between them have four cells.
        return {
            { "BAND 1",
              { { "eq1On", "ENGAGE" },
                { "eq1Freq", "FREQUENCY" },
                { "eq1Q", "Q" },
                { "eq1Gain", "GAIN" },
                { "eq1Type", "TYPE" } } },
            { "BAND 2", { { "eq2On", "ENGAGE" }, { "eq2Freq", "FREQUENCY" }, { "eq2Q", "Q" }, { "eq2Gain", "GAIN" } } },
            { "BAND 3", { { "eq3On", "ENGAGE" }, { "eq3Freq", "FREQUENCY" }, { "eq3Q", "Q" }, { "eq3Gain", "GAIN" } } },
            { "BAND 4", { { "eq4On", "ENGAGE" }, { "eq4Freq", "FREQUENCY" }, { "eq4Q", "Q" }, { "eq4Gain", "GAIN" } } },
            { "BAND 5",
              { { "eq5On", "ENGAGE" },
                { "eq5Freq", "FREQUENCY" },
                { "eq5Q", "Q" },
                { "eq5Gain", "GAIN" },
                { "eq5Type", "TYPE" } } },
        };
    }

    StationPage optoPage()
    {
        return { "OPTO",
                 { { "c2On", "ENGAGE" },
                   { "c2Manual", "MANUAL" },
                   { "c2Speed", "SPEED" },
                   { "c2Thresh", "THRESH" },
                   { "c2Ratio", "RATIO" },
                   { "c2Knee", "KNEE" },
                   { "c2Attack", "ATTACK" },
                   { "c2Release", "RELEASE" },
                   { "c2ScHp", "SC HP" } } };
    }

    std::vector<StationPage> spacePages()
    {
        return {
            { "DELAY",
              { { "dlyOn", "ENGAGE" },
                { "dlySync", "SYNC" },
                { "dlyTimeMs", "FREE TIME" },
                { "dlyTone", "TONE" },
                { "dlyPingPong", "PING PONG" } } },
            { "REVERB",
              { { "revOn", "ENGAGE" },
                { "revSpace", "SPACE" },
                { "revPreDelay", "PRE-DELAY" },
                { "revTone", "TONE" },
                { "revWidth", "WIDTH" } } },
        };
    }
} // namespace

std::vector<StationPage> pagesForStation (int station)
{
    // Keeps the table index in range: -3 reads station 0 and 12 reads station 7.
    station = juce::jlimit (0, kNumStations - 1, station);

    StationPage first { "MAIN", {} };
    for (const auto& cell : kStations[(size_t) station].cells)
    {
        // The first cell without an id or label ends the row, so a cell placed after a gap would
        // not appear.
        if (cell.id == nullptr || cell.label == nullptr)
            break;
        first.cells.push_back (cell);
    }

    std::vector<StationPage> pages;
    if (station == stationComp)
    {
        first.title = "FET";
        // Added after the row's cells, which makes it the last cell on the FET page.
        first.cells.push_back ({ "c1Knee", "KNEE" });
    }
    else if (station == stationSpace)
    {
        first.title = "OVERVIEW";
    }
    // Goes in before the extra pages, so the row's cells are at index 0 for every station. `first`
    // is moved from here and must not be read afterwards.
    pages.push_back (std::move (first));

    // SHAPE ends with six pages, COMP with two, SPACE with three and the others with one.
    if (station == stationShape)
        for (auto& band : shapeBands())
            pages.push_back (std::move (band));
    else if (station == stationComp)
        pages.push_back (optoPage());
    else if (station == stationSpace)
        for (auto& page : spacePages())
            pages.push_back (std::move (page));
    return pages;
}
} // namespace vlk::hw
