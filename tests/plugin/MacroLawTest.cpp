// The macros' scaling laws at both DSP revisions, and the pull's reading of switches and choices.
#include "plugin/MacroLaw.h"
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

using vlk::params::macroScale;

TEST (MacroLaw, ScalesByRevision)
{
    struct Case
    {
        float v, m, lo, hi;
        int revision;
        float expected;
    };
    const Case cases[] {
        { 0.8f, 0.75f, 0, 1, 2, 0.9f }, // c1Amount with Body at 0.75
        { 0.8f, 0.75f, 0, 1, 1, 1.0f }, // the legacy law reaches the limit earlier
        { 0.8f, 0.5f, 0, 1, 2, 0.8f },  // the middle leaves the value
        { 0.8f, 0.0f, 0, 1, 2, 0.0f },      { 9.0f, 1.0f, -15, 15, 2, 15.0f }, // Tone at 1: +9 dB doubles and clamps
        { -4.0f, 1.0f, -15, 15, 2, -8.0f }, { 8.0f, 1.0f, 0, 12, 2, 12.0f },   // riderRange with Level at 1
        { 8.0f, 0.25f, 0, 12, 2, 4.0f },                                       // and at 0.25
        { 8.0f, 0.25f, 0, 12, 1, 4.0f },    { 0.3f, 7.0f, 0, 1, 2, 0.6f },     // a macro outside 0..1 is clamped
    };
    for (const auto& c : cases)
        EXPECT_NEAR (macroScale (c.v, c.m, c.lo, c.hi, c.revision), c.expected, 1e-6f)
            << c.v << " at " << c.m << ", revision " << c.revision;
}

namespace
{
void processOneBlock (VelkorAudioProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}
} // namespace

TEST (ParameterPull, TuneMacroTightensOnlyAtRevisionTwo)
{
    struct Case
    {
        int revision;
        float speed, humanize;
    };
    for (const auto& c : { Case { 2, 1.0f, 0.0f }, Case { 1, 0.2f, 0.6f } })
    {
        SCOPED_TRACE (c.revision);
        VelkorAudioProcessor p;
        if (c.revision == 1)
            vlk::test::restoreLegacyRevision (p);
        vlk::test::setParam (p, "macroTune", 1.0f);
        vlk::test::setParam (p, "tuneSpeed", 0.2f);
        vlk::test::setParam (p, "tuneHumanize", 0.6f);
        vlk::test::prepare (p, 48000.0, 64);
        processOneBlock (p);
        EXPECT_FLOAT_EQ (p.engine.tune.params.tuneSpeed, c.speed);
        EXPECT_FLOAT_EQ (p.engine.tune.params.tuneHumanize, c.humanize);
        EXPECT_FLOAT_EQ (p.engine.tune.params.tuneAmount, 1.0f);
    }
}

TEST (ParameterPull, ChoicesTruncateAndSwitchesNeedMoreThanHalf)
{
    VelkorAudioProcessor p;
    vlk::test::prepare (p, 48000.0, 64);
    // Values as a corrupt state or a careless host could leave them in the atomics.
    p.apvts.getRawParameterValue ("revSpace")->store (1.9f);
    p.apvts.getRawParameterValue ("dlySync")->store (99.0f);
    p.apvts.getRawParameterValue ("satType")->store (std::numeric_limits<float>::quiet_NaN());
    p.apvts.getRawParameterValue ("dlyOn")->store (0.5f);
    p.apvts.getRawParameterValue ("revOn")->store (0.5001f);
    p.apvts.getRawParameterValue ("eq3Gain")->store (std::numeric_limits<float>::infinity());
    processOneBlock (p);
    EXPECT_EQ (p.engine.space.params.revSpace, 1);
    EXPECT_EQ (p.engine.space.params.dlySync, 6); // clamped to the last choice
    EXPECT_EQ (p.engine.color.params.satType, 1); // non-finite: the default
    EXPECT_FALSE (p.engine.space.params.dlyOn);
    EXPECT_TRUE (p.engine.space.params.revOn);
    EXPECT_EQ (p.engine.shape.params.eqGain[2], 0.0f);
}

// A block pulls only when a value or the revision moved since the last pull: a value stored
// after idle blocks, and a revision change with every value as it was, still reach the stages.
TEST (ParameterPull, AMoveAfterIdleBlocksAndARevisionChangeAreBothPulled)
{
    VelkorAudioProcessor p;
    vlk::test::setParam (p, "macroTune", 1.0f);
    vlk::test::prepare (p, 48000.0, 64);
    for (int i = 0; i < 20; ++i)
        processOneBlock (p);
    EXPECT_FLOAT_EQ (p.engine.tune.params.tuneSpeed, 1.0f);

    // As a host that writes the value without telling anyone.
    p.apvts.getRawParameterValue ("tuneSpeed")->store (0.2f);
    p.apvts.getRawParameterValue ("tuneHumanize")->store (0.6f);
    processOneBlock (p);
    EXPECT_FLOAT_EQ (p.engine.tune.params.tuneSpeed, 1.0f); // revision 2 tightens at macro 1
    EXPECT_FLOAT_EQ (p.engine.tune.params.tuneHumanize, 0.0f);
    p.apvts.getRawParameterValue ("macroTune")->store (0.5f);
    processOneBlock (p);
    EXPECT_FLOAT_EQ (p.engine.tune.params.tuneSpeed, 0.2f);
    EXPECT_FLOAT_EQ (p.engine.tune.params.tuneHumanize, 0.6f);

    // The same values at the legacy revision, which does not tighten (set as a host sets
    // them, so that the saved state holds them).
    vlk::test::setParam (p, "macroTune", 1.0f);
    vlk::test::setParam (p, "tuneSpeed", 0.2f);
    vlk::test::setParam (p, "tuneHumanize", 0.6f);
    for (int i = 0; i < 20; ++i)
        processOneBlock (p);
    EXPECT_FLOAT_EQ (p.engine.tune.params.tuneSpeed, 1.0f);
    vlk::test::restoreLegacyRevision (p);
    for (int i = 0; i < 400; ++i)
        processOneBlock (p);
    EXPECT_EQ (p.engine.dspRevision, 1);
    EXPECT_FLOAT_EQ (p.engine.tune.params.tuneSpeed, 0.2f);
    EXPECT_FLOAT_EQ (p.engine.tune.params.tuneHumanize, 0.6f);
}
