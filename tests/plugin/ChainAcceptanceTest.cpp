// The whole chain through the processor, every stage working: hostile input stays finite and
// under the limiter, the measured delay of the direct path is the reported latency, a minute
// of random automation with mode, tune path and host resets neither allocates nor locks, and
// the trace feed keeps its rate and sinks to idle in bypass.
#include "ProcessorFixture.h"
#include "support/EveryStageOn.h"
#include "support/Meters.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace vlk::test;

namespace
{
bool readoutsFinite (const vlk::ui::TraceFeed& f)
{
    bool finite = true;
    for (const auto* v :
         { &f.pitchHz, &f.cents, &f.lufs, &f.riderDb, &f.compGrDb, &f.deEssDb, &f.gateGain, &f.breathGain,
           &f.pointsPerSecond, &f.doubleWet, &f.spaceWet, &f.colour, &f.deHarshMinDb, &f.fetGrDb, &f.optoGrDb })
        finite = finite && std::isfinite (v->load());
    for (const auto& v : f.deHarshDb)
        finite = finite && std::isfinite (v.load());
    return finite;
}
} // namespace

TEST (ChainAcceptance, HostileInputLeavesFiniteUnderTheCeilingAndTheChainRecovers)
{
    // NaN, infinities, huge values and subnormals in the first two seconds of a sung vowel;
    // the last second is clean. The limiter is the last stage, so nothing may pass its -1 dB
    // ceiling, and the chain must sound again once the input is clean.
    const float ceiling = std::pow (10.0f, -1.0f / 20.0f);
    const float garbage[] { std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY, 1e30f, -20000.0f, 1e-41f };
    for (double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const int length = 3 * (int) rate;
        auto left = sungVowel ({}, rate, length),
             right = mix (sungVowel ({ 330.0 }, rate, length), whiteNoise (length, 0.05f));
        std::mt19937 rng (7);
        for (int i = 1000; i < 2 * (int) rate; i += 997 + (int) (rng() % 3000))
            for (int k = 0; k < 1 + (int) (rng() % 8); ++k)
            {
                left[(size_t) (i + k)] = garbage[rng() % std::size (garbage)];
                right[(size_t) (i + 2 * k)] = garbage[rng() % std::size (garbage)];
            }

        VelkorAudioProcessor p;
        switchEveryStageOn (p);
        prepare (p, rate, 512);
        bool finiteReadouts = true;
        const auto out = render (p, { left, right }, { 512, 17, 1, 2048, 256 }, {},
                                 [&] (int) { finiteReadouts = finiteReadouts && readoutsFinite (p.traceFeed); });
        for (const auto& o : out)
        {
            EXPECT_EQ (countNonFinite (o), 0);
            EXPECT_EQ (countSubnormal (o), 0);
            EXPECT_LE (peakAbs (o), ceiling);
            EXPECT_GT (rmsDb (o, length - (int) rate / 2), -30.0); // sounding again
        }
        EXPECT_TRUE (finiteReadouts);
    }
}

TEST (ChainAcceptance, AnImpulseComesOutAfterExactlyTheReportedLatency)
{
    for (const auto& c : kLatencyCases)
    {
        SCOPED_TRACE (testing::Message() << c);
        VelkorAudioProcessor p;
        switchEveryStageOn (p);
        for (const auto& s : kDirectPathDominates)
            setParam (p, s.id, s.plain);
        applyLatencyCase (p, c);
        prepare (p, c.rate, 256);
        ASSERT_EQ (p.getLatencySamples(), c.latency);

        // Half a second of silence, then the impulse; the delay's first echo (half a second
        // later at the default tempo) falls beyond the end.
        const int at = (int) c.rate / 2, length = (int) (0.9 * c.rate);
        const auto in = impulse (length, at, 0.5f);
        const auto out = render (p, { in, in }, { 256 });
        EXPECT_EQ (peakIndex (out[0]) - at, c.latency);
        EXPECT_EQ (peakIndex (out[1]) - at, c.latency);
        EXPECT_EQ (p.getLatencySamples(), c.latency);
    }
}

TEST (ChainAcceptance, AMinuteOfRandomAutomationNeitherAllocatesNorLocks)
{
    // 60 s at 48 kHz in blocks of 256 with every stage on. Before each block, as an automating
    // host does on its audio thread, four random parameters take random values; every half
    // second the mode and the tune path flip, and every three seconds the host resets (the
    // next block re-prepares the engine on the audio thread). Only processBlock is measured:
    // the framework's own listener calls belong to the host's side.
    const double rate = 48000.0;
    const int block = 256, blocks = 60 * (int) rate / block;
    VelkorAudioProcessor p;
    switchEveryStageOn (p);
    prepare (p, rate, block);

    const auto voice = sungVowel ({}, rate, 2 * (int) rate);
    const auto noise = whiteNoise (2 * (int) rate, 0.1f, 3);
    const auto& params = p.getParameters();
    auto* mode = p.apvts.getParameter ("mode");
    auto* tunePath = p.apvts.getParameter ("tunePath");
    auto automate = [] (juce::AudioProcessorParameter* param, float normalised)
    {
        param->setValue (normalised);
        param->sendValueChangedMessageToListeners (param->getValue());
    };

    std::mt19937 rng (20240611);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    size_t allocations = 0, locks = 0;
    int nonFinite = 0, subnormal = 0;
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        for (int k = 0; k < 4; ++k)
            automate (params[(int) (rng() % (unsigned) params.size())], unit (rng));
        if (b % 94 == 0)
        {
            automate (mode, mode->getValue() > 0.5f ? 0.0f : 1.0f);
            automate (tunePath, (b / 94) % 3 == 0 ? 0.0f : 1.0f);
        }
        if (b % 563 == 562)
            p.reset();

        const int pos = (b * block) % ((int) voice.size() - block);
        std::copy_n (voice.data() + pos, block, buffer.getWritePointer (0));
        std::copy_n (noise.data() + pos, block, buffer.getWritePointer (1));
        {
            ScopedRealtimeCheck check;
            p.processBlock (buffer, midi);
            allocations += check.allocations();
            locks += check.locks();
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                const float y = buffer.getSample (c, i);
                nonFinite += std::isfinite (y) ? 0 : 1;
                subnormal += std::fpclassify (y) == FP_SUBNORMAL ? 1 : 0;
                peak = std::max (peak, std::abs (y));
            }
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
    EXPECT_EQ (nonFinite, 0);
    EXPECT_EQ (subnormal, 0);
    EXPECT_LE (peak, 10000.0f);
}

TEST (ChainAcceptance, TheTraceFeedGivesAHundredPointsASecond)
{
    struct Case
    {
        double rate;
        int block;
    };
    for (const auto& c : { Case { 44100, 64 }, Case { 48000, 256 }, Case { 48000, 300 }, Case { 96000, 4800 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, block " << c.block);
        VelkorAudioProcessor p;
        switchEveryStageOn (p);
        prepare (p, c.rate, c.block);
        const int length = 2 * (int) c.rate;
        const auto voice = sungVowel ({}, c.rate, length);
        render (p, { voice, voice }, { c.block });
        EXPECT_EQ (p.traceFeed.readyPoints(), 200);
        EXPECT_FLOAT_EQ (p.traceFeed.pointsPerSecond.load(), 100.0f);
    }
}

TEST (ChainAcceptance, TraceReadoutsSinkToIdleInBypassWhilePitchAndLoudnessReport)
{
    const double rate = 48000.0;
    VelkorAudioProcessor p;
    switchEveryStageOn (p);
    prepare (p, rate, 256);
    const int length = 2 * (int) rate;
    auto loud = sungVowel ({}, rate, length);
    for (auto& x : loud)
        x *= 2.5f; // well into both compressors and the de-esser
    render (p, { loud, loud }, { 256 });

    const auto& f = p.traceFeed;
    ASSERT_GT (f.pitchHz.load(), 0.0f);
    ASSERT_LT (f.compGrDb.load(), -1.0f);
    ASSERT_GT (f.doubleWet.load(), 0.0f);
    ASSERT_GT (f.spaceWet.load(), 0.0f);
    ASSERT_GT (f.colour.load(), 0.0f);

    setParam (p, "bypass", 1.0f);
    render (p, { loud, loud }, { 256 });
    EXPECT_GT (f.pitchHz.load(), 0.0f);
    EXPECT_GT (f.lufs.load(), -30.0f);
    for (const auto* v : { &f.cents, &f.riderDb, &f.compGrDb, &f.deEssDb, &f.doubleWet, &f.spaceWet, &f.colour,
                           &f.deHarshMinDb, &f.fetGrDb, &f.optoGrDb })
        EXPECT_EQ (v->load(), 0.0f);
    for (const auto& v : f.deHarshDb)
        EXPECT_EQ (v.load(), 0.0f);
    EXPECT_EQ (f.gateGain.load(), 1.0f);
    EXPECT_EQ (f.breathGain.load(), 1.0f);
}
