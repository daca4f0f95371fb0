// The chain's static tone, rendered through private copies of the input, shape and colour
// stages.
#include "ProcessorFixture.h"
#include "analysis/FitDezer.h"
#include "analysis/ToneContext.h"

#include <gtest/gtest.h>

using vlk::analysis::LinearDezer;
using vlk::analysis::ToneCurve;
using vlk::analysis::ToneModel;

namespace
{
// Clears just the high-pass and air switches. The bands keep their defaults, which
// FlatWithEverythingOff expects to leave the tone flat, so a band switched on by default would
// shift the baseline of the tests built on this.
LinearDezer allOff()
{
    LinearDezer c;
    c.hpOn = false;
    c.airOn = false;
    return c;
}

// The range is half-open: the defaults cover bands 0 to 39, and 20, 40 covers the upper half. An
// empty range gives 0, which passes any EXPECT_LT, so keep from below to.
float largestDeviation (const ToneCurve& a, const ToneCurve& b, int from = 0, int to = 40)
{
    float worst = 0.0f;
    for (int i = from; i < to; ++i)
        worst = std::max (worst, std::abs (a[(size_t) i] - b[(size_t) i]));
    return worst;
}
} // namespace

TEST (StaticResponse, FlatWithEverythingOff)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto curve = VelkorAudioProcessor::staticResponseAt (allOff(), rate, 2);
        EXPECT_LT (largestDeviation (curve, ToneCurve {}), 0.01f) << rate;
    }
}

TEST (StaticResponse, LowShelfRaisesOnlyTheLowBands)
{
    auto shelf = allOff();
    shelf.bandOn[0] = true;
    shelf.bandGain[0] = 6.0f;
    const auto flat = VelkorAudioProcessor::staticResponseAt (allOff(), 48000.0, 2);
    const auto raised = VelkorAudioProcessor::staticResponseAt (shelf, 48000.0, 2);
    // The gain is measured against the rendered flat curve, so what the stages leave with
    // everything off cancels out. The shelf is set to 6 dB, but its lowest band only has to rise
    // by more than 4.
    EXPECT_GT (raised[0] - flat[0], 4.0f);
    EXPECT_GT (raised[0], raised[4]);
    EXPECT_LT (largestDeviation (raised, flat, 20, 40), 0.02f);
}

TEST (StaticResponse, MatchesTheDesignedSections)
{
    // EQ bells and shelves run as the designed sections; the projection of their
    // coefficients and of the rendered impulse agree band by band.
    auto chain = allOff();
    // Bands 1, 3 and 4 are on; the gain and Q given for bands 0 and 2 are placeholders. No
    // frequencies are set, so the 350, 4000 and 10000 Hz below must stay equal to the defaults of
    // those three bands.
    chain.bandOn = { false, true, false, true, true };
    chain.bandGain = { 0.0f, -4.0f, 0.0f, 5.0f, 3.0f };
    chain.bandQ = { 0.9f, 1.4f, 0.9f, 2.0f, 0.7f };
    const auto rendered = VelkorAudioProcessor::staticResponseAt (chain, 48000.0, 2);

    std::vector<ToneModel::Section> sections;
    // Each section repeats the gain and Q of one enabled band: -4 dB at Q 1.4 is band 1, 5 dB at Q
    // 2 is band 3, 3 dB at Q 0.7 is band 4. Change both places together.
    sections.push_back (ToneModel::normalised (qirel::sectionCoeffs (qirel::bell, 350.0, -4.0f, 1.4f, 0, 0, 48000.0)));
    sections.push_back (ToneModel::normalised (qirel::sectionCoeffs (qirel::bell, 4000.0, 5.0f, 2.0f, 0, 0, 48000.0)));
    sections.push_back (
        ToneModel::normalised (qirel::sectionCoeffs (qirel::highShelf, 10000.0, 3.0f, 0.7f, 0, 0, 48000.0)));
    const auto designed = ToneModel::ofSections (sections, 48000.0);
    EXPECT_LT (largestDeviation (rendered, designed), 0.05f);
}

TEST (StaticResponse, DefaultChainAtTheLegacyRevisionIsTheNeutralContextsChain)
{
    // Revision 1 runs the input high-pass as two equal sections, the form the neutral
    // context's static response models.
    const auto legacy = VelkorAudioProcessor::staticResponseAt (LinearDezer {}, 48000.0, 1);
    EXPECT_LT (largestDeviation (legacy, vlk::analysis::ToneContext::neutral().staticDb), 0.02f);

    // Same chain and rate, with only the revision changed. Band 0 must move by more than 0.5 while
    // bands 20 to 39 stay within 0.02, which confines the difference to the low end.
    const auto current = VelkorAudioProcessor::staticResponseAt (LinearDezer {}, 48000.0, 2);
    EXPECT_GT (std::abs (current[0] - legacy[0]), 0.5f) << "the revision reaches the high-pass";
    EXPECT_LT (largestDeviation (current, legacy, 20, 40), 0.02f);
}

TEST (StaticResponse, ProcessorReadsItsRateAndRevision)
{
    VelkorAudioProcessor processor;
    auto chain = LinearDezer {};
    chain.bandOn[2] = true;
    chain.bandGain[2] = 6.0f;

    // Not prepared: rendered at 48 kHz.
    EXPECT_EQ (processor.staticResponse (chain), VelkorAudioProcessor::staticResponseAt (chain, 48000.0, 2));

    // Preparing replaces the 48 kHz fallback with the processor's own rate. At 22050 Hz Nyquist is
    // 11025 Hz, and the four highest bands lie above it, so they must read exactly 0 and not
    // merely close to it.
    vlk::test::prepare (processor, 22050.0, 256);
    const auto low = processor.staticResponse (chain);
    EXPECT_EQ (low, VelkorAudioProcessor::staticResponseAt (chain, 22050.0, 2));
    for (size_t b = 36; b < 40; ++b)
        EXPECT_EQ (low[b], 0.0f) << "above Nyquist";

    // Restored after preparing, so the rate is still 22050 Hz and the revision is all that
    // separates this curve from the previous one. The ASSERT stops the test if the restore did not
    // take, as the comparisons below would then mean nothing.
    vlk::test::restoreLegacyRevision (processor);
    ASSERT_EQ (processor.currentDspRevision(), 1);
    const auto legacy = processor.staticResponse (chain);
    EXPECT_EQ (legacy, VelkorAudioProcessor::staticResponseAt (chain, 22050.0, 1));
    EXPECT_NE (legacy, low) << "the revision reaches the high-pass";
}

TEST (StaticResponse, AtARateTheChainDoesNotRunAtItIsThatOf48kHz)
{
    // There the chain passes the audio through; no stage is rendered at such a rate (1e12 Hz
    // would size the rings past what an int holds).
    auto chain = LinearDezer {};
    // A cut and the air stage give the 48 kHz curve a shape, so a fallback that returned a flat
    // curve would not match it.
    chain.bandOn[1] = true;
    chain.bandGain[1] = -4.0f;
    chain.airOn = true;
    const auto at48k = VelkorAudioProcessor::staticResponseAt (chain, 48000.0, 2);
    for (double rate : { 0.0, 100.0, 4000.0, 500000.0, 1e12 })
        EXPECT_EQ (VelkorAudioProcessor::staticResponseAt (chain, rate, 2), at48k) << rate;
}

TEST (StaticResponse, ParametersReadAsTheLinearChain)
{
    VelkorAudioProcessor processor;
    // Plain values come back through the parameters' normalised form: equal to a few ulps.
    const auto defaults = processor.readLinearDezer().key(), expected = LinearDezer().key();
    ASSERT_EQ (defaults.size(), expected.size());
    // The tolerance is relative above 1 and absolute below: an expected 10000 may be off by 0.1,
    // an expected 0.5 by 0.00001. The size check above keeps the indexing of defaults in range.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (defaults[i], expected[i], 1e-5f * std::max (1.0f, expected[i])) << i;

    // Parameter names count bands from one and the arrays from zero, so eq3On and eq3Gain arrive
    // in bandOn[2] and bandGain[2]. Switches and choices are set as floats and read back as bool
    // and int.
    vlk::test::setParam (processor, "inHpFreq", 150.0f);
    vlk::test::setParam (processor, "eq3On", 1.0f);
    vlk::test::setParam (processor, "eq3Gain", -4.5f);
    vlk::test::setParam (processor, "eq5Type", 2.0f);
    vlk::test::setParam (processor, "airOn", 0.0f);
    const auto chain = processor.readLinearDezer();
    EXPECT_NEAR (chain.hpFreq, 150.0f, 1e-3f);
    EXPECT_TRUE (chain.bandOn[2]);
    EXPECT_NEAR (chain.bandGain[2], -4.5f, 1e-4f);
    EXPECT_EQ (chain.eq5Type, 2);
    EXPECT_FALSE (chain.airOn);
}

TEST (FitChain, DefaultsAreTheParameterDefaults)
{
    VelkorAudioProcessor processor;
    const vlk::analysis::FitDezer defaults;
    for (int i = 0; i < vlk::analysis::FitDezer::count; ++i)
    {
        // The id and the default value share the index i, so both must keep the same order.
        // getParameter returns null for an unknown id, and the ASSERT stops there before p is
        // dereferenced.
        auto* p = processor.apvts.getParameter (vlk::analysis::FitDezer::id (i));
        ASSERT_NE (p, nullptr) << vlk::analysis::FitDezer::id (i);
        // JUCE keeps a parameter's default in normalised 0 to 1 form, so it is converted to its
        // plain value before being compared.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), defaults[i], 1e-5f) << vlk::analysis::FitDezer::id (i);
    }
}
