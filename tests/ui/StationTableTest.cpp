/*
 * Checks the fixed station table in two ways: its names, knob counts and switches against literal
 * lists, and its parameter ids against the processor's own layout. Ids are plain strings, so a
 * misspelt one would still compile; looking each one up in the parameter state catches it.
 */
#include "editor/StationTable.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

using vlk::hw::kStations;

TEST (StationTable, NamesKnobCountsAndSwitches)
{
    const char* names[] = { "IN", "TUNE", "SHAPE", "COMP", "COLOR", "DOUBLE", "SPACE", "LEVEL" };
    const int knobs[] = { 6, 4, 6, 5, 5, 5, 6, 5 };
    for (int s = 0; s < vlk::hw::kNumStations; ++s)
    {
        const auto& row = kStations[(size_t) s];
        EXPECT_STREQ (row.name, names[s]);
        EXPECT_EQ (vlk::hw::knobCount (row), knobs[s]) << row.name;
        EXPECT_EQ (row.onParam == nullptr, s == 0) << row.name << ": only IN lacks a switch";
        // An unused slot must have neither id nor label; one without the other would be a
        // half-defined knob.
        for (size_t k = 0; k < 6; ++k)
            EXPECT_EQ (row.knobIds[k] == nullptr, row.knobLabels[k] == nullptr) << row.name << " knob " << k;
        EXPECT_GT (vlk::hw::cellCount (row), 0) << row.name;
    }
    EXPECT_STREQ (kStations[2].name, "SHAPE");
    EXPECT_STREQ (kStations[7].name, "LEVEL");
}

TEST (StationTable, EveryIdIsALayoutParameter)
{
    juce::ScopedJuceInitialiser_GUI messageThread; // the parameter state starts timers
    VelkorAudioProcessor processor;
    auto known = [&] (const char* id) { return processor.apvts.getParameter (id) != nullptr; };
    for (const auto& row : kStations)
    {
        if (row.onParam != nullptr)
        {
            EXPECT_TRUE (known (row.onParam)) << row.onParam;
        }
        for (auto* id : row.knobIds)
        {
            if (id != nullptr)
            {
                EXPECT_TRUE (known (id)) << id;
            }
        }
        // Stops at cellCount, so array entries past it are not looked up.
        for (int c = 0; c < vlk::hw::cellCount (row); ++c)
            EXPECT_TRUE (known (row.cells[(size_t) c].id)) << row.cells[(size_t) c].id;
    }
}
