// The audio callback around the chain: sanitising, the latency-aligned dry path, bypass,
// gain-matched bypass, the output meter, sub-blocks, stereo repair and real-time safety.
#include "ProcessorFixture.h"
#include "plugin/Sanitise.h"
#include "support/Meters.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>

using namespace vlk::test;

namespace
{
// The latency case with the gate open: it still delays by its lookahead, but never acts.
void applyOpenLatencyCase (VelkorAudioProcessor& p, const LatencyCase& c)
{
    applyLatencyCase (p, c);
    setParam (p, "gateRange", 0.0f);
}

Stereo stereoProgramme (double rate, int length)
{
    return { mix (sungVowel ({}, rate, length), whiteNoise (length, 0.02f, 5)), whiteNoise (length, 0.3f, 9) };
}

// Checks out[i] == in[i - delay] exactly from `from` on.
::testing::AssertionResult isDelayedCopy (const Signal& out, const Signal& in, int delay, int from)
{
    if (std::max (from, delay) >= (int) out.size())
        return ::testing::AssertionFailure() << "no sample from " << std::max (from, delay) << " on to compare";
    for (int i = std::max (from, delay); i < (int) out.size(); ++i)
        if (out[(size_t) i] != in[(size_t) (i - delay)])
            return ::testing::AssertionFailure()
                   << "sample " << i << ": " << out[(size_t) i] << " != " << in[(size_t) (i - delay)];
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (AudioCallback, WithEveryStageOffTheOutputIsTheInputDelayedByTheLatency)
{
    for (const auto& c : kLatencyCases)
        for (int inputs : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << c << ", inputs " << inputs);
            VelkorAudioProcessor p;
            switchStagesOff (p);
            applyOpenLatencyCase (p, c);
            prepare (p, c.rate, 256, inputs);
            ASSERT_EQ (p.getLatencySamples(), c.latency);

            auto in = stereoProgramme (c.rate, (int) c.rate / 2);
            if (inputs == 1)
                in[1] = silence ((int) in[0].size()); // the host's second channel of a mono input
            const auto out = render (p, in, { 256 });
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_TRUE (isDelayedCopy (out[(size_t) ch], in[(size_t) std::min (ch, inputs - 1)], c.latency, 0));
        }
}

TEST (AudioCallback, BypassAndGainMatchedBypassGiveTheInputDelayedByTheLatency)
{
    for (const auto& c : kLatencyCases)
        for (const char* which : { "bypass", "gmBypass" })
        {
            SCOPED_TRACE (testing::Message() << which << " at " << c);
            VelkorAudioProcessor p;
            switchStagesOff (p); // the processed level then equals the dry one: a gain match of exactly 1
            applyOpenLatencyCase (p, c);
            setParam (p, which, 1.0f);
            prepare (p, c.rate, 512);

            const auto in = stereoProgramme (c.rate, (int) c.rate / 2);
            const auto out = render (p, in, { 512 });
            const int rampDone = (int) (0.011 * c.rate);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_TRUE (isDelayedCopy (out[(size_t) ch], in[(size_t) ch], c.latency, rampDone));
        }
}

// A mix at rest (wet only, bypassed, gain-matched bypassed) ends each block in passes; the
// reference form keeps the callback sample by sample. With only the first compressor on (whose
// two forms agree bit for bit) both forms of the chain give the same samples, so the callback's
// two forms must agree bit for bit: the output, the meter and the gain match, through ramps into
// and out of both bypasses, in uneven blocks. The compressor and the input gain make the match
// move from sample to sample.
TEST (AudioCallback, TheRestingMixInPassesMatchesThePerSampleMixBitForBit)
{
    struct Readouts
    {
        std::vector<float> lufs, match;
    };
    auto run = [] (bool reference, Readouts& readouts)
    {
        VelkorAudioProcessor p;
        switchStagesOff (p);
        setParam (p, "c1On", 1.0f);
        setParam (p, "inGain", 4.0f);
        setParam (p, "outGain", -3.0f);
        prepare (p, 48000.0, 512);
        p.engine.setReferenceForm (reference);
        int block = 0;
        const auto out = render (
            p, stereoProgramme (48000.0, 48000 * 3), { 512, 333, 64, 1000 },
            [&] (int)
            {
                ++block;
                if (block == 20 || block == 60)
                    setParam (p, "bypass", block == 20 ? 1.0f : 0.0f);
                if (block == 90 || block == 130)
                    setParam (p, "gmBypass", block == 90 ? 1.0f : 0.0f);
            },
            [&] (int)
            {
                readouts.lufs.push_back (p.outputLoudnessLufs());
                readouts.match.push_back (p.gainMatchFactor());
            });
        EXPECT_NE (p.gainMatchFactor(), 1.0f);
        return out;
    };
    Readouts passes, perSample;
    const auto a = run (false, passes);
    const auto b = run (true, perSample);
    EXPECT_EQ (a[0], b[0]);
    EXPECT_EQ (a[1], b[1]);
    EXPECT_EQ (passes.lufs, perSample.lufs);
    EXPECT_EQ (passes.match, perSample.match);
}

TEST (AudioCallback, ALatencyChangeInBypassCrossfadesTheDryTapWithoutAClick)
{
    const double rate = 48000.0;
    VelkorAudioProcessor p;
    setParam (p, "bypass", 1.0f);
    setParam (p, "gateOn", 1.0f);
    prepare (p, rate, 256);
    ASSERT_EQ (p.getLatencySamples(), 840);

    const int length = (int) rate;
    const Stereo in { sine (220.0, rate, length, 0.9f), sine (330.0, rate, length, 0.9f) };
    const int switchAt = 256 * 94;
    const auto out = render (p, in, { 256 },
                             [&] (int pos)
                             {
                                 if (pos == switchAt)
                                     setParam (p, "mode", 0.0f); // Track: 4 samples
                             });

    const float sineStep = largestStep (in[0]);
    EXPECT_LE (largestStep (out[0], switchAt - 256, 2048), sineStep * 1.5f);
    EXPECT_TRUE (isDelayedCopy (out[0], in[0], 4, switchAt + 480 + 256));
    p.timerCallback();
    EXPECT_EQ (p.getLatencySamples(), 4);
}

TEST (AudioCallback, OutputMeterReadsTheLoudnessOfASine)
{
    // 997 Hz at 0.1 in both channels: 10 log10(2 * 0.1^2 / 2) = -20 LUFS, ungated.
    VelkorAudioProcessor p;
    switchStagesOff (p);
    prepare (p, 48000.0, 480);
    const Stereo in { sine (997.0, 48000.0, 48000 * 4, 0.1f), sine (997.0, 48000.0, 48000 * 4, 0.1f) };
    render (p, in, { 480 });
    EXPECT_NEAR (p.outputLoudnessLufs(), -20.0f, 0.1f);
}

TEST (AudioCallback, SilenceLeavesTheMeterAndGainMatchAlone)
{
    VelkorAudioProcessor p;
    prepare (p, 48000.0, 480);
    render (p, { silence (48000), silence (48000) }, { 480 });
    EXPECT_EQ (p.outputLoudnessLufs(), -100.0f);
    EXPECT_EQ (p.gainMatchFactor(), 1.0f);
}

TEST (AudioCallback, NonFiniteAndHugeInputIsSanitised)
{
    VelkorAudioProcessor p;
    switchStagesOff (p);
    setParam (p, "mode", 0.0f);
    prepare (p, 48000.0, 64);
    const int latency = p.getLatencySamples();

    Signal in = sine (300.0, 48000.0, 4800, 0.5f);
    in[100] = std::numeric_limits<float>::quiet_NaN();
    in[200] = std::numeric_limits<float>::infinity();
    in[300] = 20000.0f;
    in[400] = -1e30f;
    in[500] = 1e-41f; // subnormal
    const auto out = render (p, { in, in }, { 64 });
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& o = out[(size_t) ch];
        EXPECT_EQ (o[100 + (size_t) latency], 0.0f);
        EXPECT_EQ (o[200 + (size_t) latency], 0.0f);
        EXPECT_EQ (o[300 + (size_t) latency], 10000.0f);
        EXPECT_EQ (o[400 + (size_t) latency], -10000.0f);
        EXPECT_EQ (countNonFinite (o), 0);
        EXPECT_EQ (countSubnormal (o), 0);
    }
}

TEST (AudioCallback, GarbageInputNeverLeavesAsNonFiniteOrSubnormal)
{
    const float garbage[] { std::nanf (""), INFINITY, -INFINITY, 1e-40f, -1e-39f, 3e38f, 0.0f, 1.0f };
    VelkorAudioProcessor p;
    prepare (p, 44100.0, 128);
    Signal in ((size_t) 44100);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = i % 3 == 0 ? garbage[(i / 3) % std::size (garbage)] : 0.5f * std::sin ((float) i * 0.05f);
    const auto out = render (p, { in, whiteNoise (44100, 1.0f) }, { 128 });
    for (const auto& o : out)
    {
        EXPECT_EQ (countNonFinite (o), 0);
        EXPECT_EQ (countSubnormal (o), 0);
        EXPECT_LE (peakAbs (o), 10000.0f);
    }
}

// The callback sanitises its input four samples at a time (sanitise4), its output's products of
// the output gain two by two (sanitiseProduct4) and whatever is left over one by one
// (sanitise), with flush-to-zero on. Each lane form gives sanitise's bits for every value it
// is given, with flush-to-zero and without: sanitise4 any float (the edges, subnormals and
// random bit patterns), sanitiseProduct4 those products, which flush-to-zero never leaves
// subnormal.
TEST (AudioCallback, TheLaneSanitisesMatchSanitiseBitForBit)
{
    const float edges[] { INFINITY,   -INFINITY,   std::nanf (""), -std::nanf (""), 10000.0f,        -10000.0f,
                          10000.001f, -10000.001f, 9999.999f,      3e38f,           -3e38f,          0.0f,
                          -0.0f,      1e-40f,      -1e-40f,        1.1754944e-38f,  -1.1754944e-38f, 1.0f };
    const float gains[] { 1.0f, 0.5f, 3.98f, 1e-3f, 0.0f, 1e30f };
    auto bitsOf = [] (float x)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    };
    for (bool flushToZero : { true, false })
    {
        SCOPED_TRACE (flushToZero ? "flush to zero" : "subnormals kept");
        std::optional<juce::ScopedNoDenormals> noDenormals;
        if (flushToZero)
            noDenormals.emplace();
        std::mt19937 rng (11);
        int differing = 0;
        auto check = [&] (float a, float g)
        {
            volatile float gain = g; // a product at run time
            const float p = a * gain;
            const float values[] { a, -a, p, -p };
            const vlk::dsp::Float4 lanes = vlk::sanitise4 (vlk::dsp::Float4 { a, -a, p, -p });
            const vlk::dsp::Float4 products = vlk::sanitiseProduct4 (vlk::dsp::Float4 { p, -p, p, -p });
            for (int k = 0; k < 4; ++k)
            {
                const float expected = vlk::sanitise (values[k]);
                const auto product = k < 2 ? bitsOf (expected) : bitsOf (products[k - 2]); // products only
                if ((bitsOf (lanes[k]) != bitsOf (expected) || product != bitsOf (expected)) && ++differing <= 5)
                    ADD_FAILURE() << std::hex << "bits " << bitsOf (values[k]) << ": lane " << bitsOf (lanes[k])
                                  << ", product lane " << product << ", sanitise " << bitsOf (expected);
            }
            if (flushToZero && std::fpclassify (p) == FP_SUBNORMAL && ++differing <= 5)
                ADD_FAILURE() << a << " * " << g << " left a subnormal product";
        };
        for (float a : edges)
            for (float g : gains)
                check (a, g);
        for (int i = 0; i < 1000000; ++i)
        {
            const auto bits = (std::uint32_t) rng();
            float a;
            std::memcpy (&a, &bits, sizeof (a));
            check (a, gains[(size_t) i % std::size (gains)]);
        }
        EXPECT_EQ (differing, 0);
    }
}

TEST (AudioCallback, OneHugeBlockGivesTheSameOutputAsManySmallOnes)
{
    const auto in = stereoProgramme (48000.0, 100000);
    VelkorAudioProcessor whole, pieces;
    prepare (whole, 48000.0, 512);
    prepare (pieces, 48000.0, 512);
    const auto a = render (whole, in, { 100000 });
    const auto b = render (pieces, in, { 512 });
    EXPECT_EQ (a[0], b[0]);
    EXPECT_EQ (a[1], b[1]);
}

TEST (AudioCallback, ABlockBeforePrepareIsPassedThroughSanitised)
{
    VelkorAudioProcessor p;
    juce::AudioBuffer<float> buffer (2, 63); // four-sample steps and a tail
    buffer.clear();
    buffer.setSample (0, 3, std::nanf (""));
    buffer.setSample (1, 5, 0.25f);
    buffer.setSample (0, 9, 1e-40f);
    buffer.setSample (1, 62, -1e-40f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 3), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 5), 0.25f);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (countSubnormal (Signal (buffer.getReadPointer (c), buffer.getReadPointer (c) + 63)), 0) << c;
}

TEST (AudioCallback, AOneSidedStereoInputIsRepairedAfterHalfASecond)
{
    const double rate = 48000.0;
    const int length = (int) rate;
    const auto voice = sungVowel ({}, rate, length);

    struct Case
    {
        const char* name;
        int revision;
        bool expectRepair;
    };
    for (const auto& c : { Case { "revision 2", 2, true }, Case { "revision 1", 1, false } })
    {
        SCOPED_TRACE (c.name);
        VelkorAudioProcessor p;
        switchStagesOff (p);
        setParam (p, "mode", 0.0f);
        if (c.revision == 1)
            restoreLegacyRevision (p);
        prepare (p, rate, 480);
        const auto out = render (p, { voice, silence (length) }, { 480 });

        const int before = (int) (0.45 * rate), after = (int) (0.6 * rate);
        EXPECT_EQ (peakAbs (out[1], 0, before), 0.0f);
        if (c.expectRepair)
            EXPECT_TRUE (isDelayedCopy (out[1], voice, 4, after));
        else
            EXPECT_EQ (peakAbs (out[1]), 0.0f);
    }
}

TEST (AudioCallback, BothSidesActiveNeverStartTheRepair)
{
    VelkorAudioProcessor p;
    switchStagesOff (p);
    setParam (p, "mode", 0.0f);
    prepare (p, 48000.0, 480);
    const int length = 48000;
    // Both sides sound in the first block, then the right side falls silent: stereo was confirmed.
    auto right = whiteNoise (length, 0.2f);
    std::fill (right.begin() + 480, right.end(), 0.0f);
    const auto out = render (p, { sungVowel ({}, 48000.0, length), right }, { 480 });
    EXPECT_EQ (peakAbs (out[1], 2000), 0.0f);
}

// At a rate the chain runs at, and at one outside them where the input passes through delayed.
TEST (AudioCallback, ProcessBlockNeitherAllocatesNorLocks)
{
    for (const double rate : { 48000.0, 4000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        VelkorAudioProcessor p;
        prepare (p, rate, 256);
        const auto in = stereoProgramme (rate, 375 * 256);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        const char* const toggles[] { "bypass", "gmBypass", "mode", "gateOn", "tunePath", "dblOn", "dlyOn" };
        size_t allocations = 0, locks = 0;
        for (int pos = 0, block = 0; pos + 256 <= (int) in[0].size(); pos += 256, ++block)
        {
            if (block % 20 == 0)
            {
                auto* param = p.apvts.getParameter (toggles[(block / 20) % std::size (toggles)]);
                param->setValue (param->getValue() > 0.5f ? 0.0f : 1.0f); // as an automating host would
                p.apvts.getParameter ("inGain")->setValue ((float) (block % 7) / 7.0f);
            }
            if (block == 150)
                p.reset();
            for (int c = 0; c < 2; ++c)
                std::copy_n (in[(size_t) c].data() + pos, 256, buffer.getWritePointer (c));
            ScopedRealtimeCheck check;
            p.processBlock (buffer, midi);
            allocations += check.allocations();
            locks += check.locks();
        }
        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (locks, 0u);
    }
}
