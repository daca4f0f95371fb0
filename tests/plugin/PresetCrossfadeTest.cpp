// The programmatic-change crossfade measured on the output. With every stage off, a constant
// input and the input gain at -24 dB, the processed path carries 0.5 * 10^(-24/20) and the
// gain-matched dry path 0.5 * 0.25 (the gain match's floor), so the output tells the dry share.
#include "ProcessorFixture.h"
#include "support/Meters.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vlk::test;

namespace
{
const char* const kStageSwitches[] { "inHpOn", "breathOn", "tuneOn", "dhOn", "deOn", "c1On", "c2On",
                                     "satOn", "airOn", "revOn", "riderOn", "limOn" };

struct CrossfadeRig
{
    VelkorAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, 480 };
    juce::MidiBuffer midi;
    Signal out;

    explicit CrossfadeRig (bool warmUp = true)
    {
        for (auto* id : kStageSwitches)
            setParam (p, id, 0.0f);
        setParam (p, "mode", 0.0f); // Track: latency 4
        setParam (p, "inGain", -24.0f);
        prepare (p, 48000.0, 480);
        if (warmUp)
            run (48000); // the gain match settles at 0.25
        out.clear();
    }

    void run (int samples)
    {
        for (int done = 0; done < samples; done += 480)
        {
            for (int c = 0; c < 2; ++c)
                std::fill_n (buffer.getWritePointer (c), 480, 0.5f);
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 480);
        }
    }

    // A factory-preset-like change: Mix mode with the gate and the Natural path (latency 840).
    void change (float mode = 1.0f)
    {
        p.beginProgrammaticChange();
        setParam (p, "mode", mode);
        setParam (p, "gateOn", 1.0f);
        setParam (p, "tunePath", 1.0f);
        p.endProgrammaticChange();
    }

    static float dryWeight (float y)
    {
        const float wet = 0.5f * std::pow (10.0f, -24.0f / 20.0f), dry = 0.5f * 0.25f;
        return (y - wet) / (dry - wet);
    }

    // Samples at full dry weight, and the first and last sample with any dry weight.
    struct Shape
    {
        int dry = 0, first = -1, last = -1;
    };
    Shape shape() const
    {
        Shape s;
        for (int i = 0; i < (int) out.size(); ++i)
        {
            const float w = dryWeight (out[(size_t) i]);
            if (w > 1e-4f)
            {
                s.last = i;
                if (s.first < 0)
                    s.first = i;
            }
            if (w > 1.0f - 1e-4f)
                ++s.dry;
        }
        return s;
    }
};
} // namespace

TEST (PresetCrossfade, FadesOutHoldsTheNewLatencyAndFadesBackIn)
{
    CrossfadeRig rig;
    rig.change();
    rig.run (48000 / 10);
    const auto s = rig.shape();

    ASSERT_LE (s.first, 4) << "the fade starts with the next block";
    // 480 samples out, the hold of max(4, 840) + ceil(0.002 * 48000) = 936, 480 back in.
    // (a few samples at each end of the ramps also read as fully dry within 1e-4)
    EXPECT_GE (s.dry, 936);
    EXPECT_LE (s.dry, 936 + 10);
    EXPECT_NEAR (s.last + 1, 480 + 936 + 480, 8);
    // A raised cosine over 480 samples: no step above pi / 2 / 480 of the swing.
    EXPECT_LE (largestStep (rig.out), (0.125f - 0.0316f) * 1.5708f / 480.0f * 1.05f);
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
    int stretches = 0;
    bool inside = false;
    for (float x : rig.out)
    {
        const bool dry = CrossfadeRig::dryWeight (x) > 1e-4f;
        stretches += dry && ! inside;
        inside = dry;
    }
    EXPECT_EQ (stretches, 1);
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
