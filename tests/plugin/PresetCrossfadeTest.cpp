// The programmatic-change crossfade measured on the output.
#include "CrossfadeRig.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vlk::test;

TEST (PresetCrossfade, FadesOutHoldsTheNewLatencyAndFadesBackIn)
{
    CrossfadeRig rig;
    rig.change();
    rig.run (48000 / 10);
    // The hold: max(4, 840) + ceil(0.002 * 48000).
    rig.expectOneCrossfade (936);
    EXPECT_EQ (rig.p.getLatencySamples(), 840);
}

TEST (PresetCrossfade, NoParameterIsPulledBetweenBeginAndEnd)
{
    CrossfadeRig rig;
    rig.p.beginProgrammaticChange();
    setParam (rig.p, "mode", 1.0f);
    rig.run (48000 / 20); // fading out and waiting for the end: the old values stay in the chain
    EXPECT_EQ (rig.p.engine.latencySamples(), 4);
    EXPECT_FALSE (rig.p.engine.trackMode == false);
    rig.p.endProgrammaticChange();
    rig.run (480);
    EXPECT_EQ (rig.p.engine.latencySamples(), 600);
}

TEST (PresetCrossfade, TwoChangesFiveMillisecondsApartGiveOneDryStretch)
{
    CrossfadeRig rig;
    rig.change (0.0f); // Track again: only the gate and path change, latency stays 4
    rig.run (240 * 2); // one block: 10 ms
    rig.change (1.0f);
    rig.run (48000 / 10);
    const auto s = rig.shape();
    EXPECT_EQ (s.stretches, 1);
    EXPECT_EQ (rig.p.engine.latencySamples(), 840);
    EXPECT_GT (s.dry, 900);
}

TEST (PresetCrossfade, IsSkippedBeforeTheFirstBlockAndWhenStale)
{
    {
        CrossfadeRig rig (false); // no block since prepare
        rig.change();
        rig.run (4800);
        EXPECT_EQ (rig.shape().first, -1) << "changed at once, without a dry stretch";
        EXPECT_EQ (rig.p.engine.latencySamples(), 840);
    }
    {
        CrossfadeRig rig;
        rig.change();
        std::this_thread::sleep_for (std::chrono::milliseconds (300)); // the host stopped processing
        rig.run (4800);
        EXPECT_EQ (rig.shape().first, -1);
        EXPECT_EQ (rig.p.engine.latencySamples(), 840);
    }
}

TEST (PresetCrossfade, StateRestoreIsNotCrossfaded)
{
    CrossfadeRig rig;
    juce::MemoryBlock state;
    rig.p.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    for (auto* param : xml->getChildByName ("PARAMETERS")->getChildIterator())
        if (param->getStringAttribute ("id") == "gateOn")
            param->setAttribute ("value", 1.0);
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    rig.p.setStateInformation (state.getData(), (int) state.getSize());
    rig.run (4800);
    EXPECT_EQ (rig.shape().first, -1);
}
