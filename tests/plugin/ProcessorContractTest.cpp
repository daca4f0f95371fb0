// What the processor answers the host: buses, programs, tail and latency.
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

using vlk::test::prepare;
using vlk::test::setParam;

namespace
{
juce::AudioProcessor::BusesLayout layoutOf (juce::AudioChannelSet in, juce::AudioChannelSet out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

TEST (ProcessorContract, AcceptsMonoOrStereoInWithStereoOutOnly)
{
    VelkorAudioProcessor p;
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (p.isBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_TRUE (p.isBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layoutOf (Set::stereo(), Set::mono())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layoutOf (Set::disabled(), Set::stereo())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layoutOf (Set::create5point1(), Set::stereo())));
}

TEST (ProcessorContract, OneUnnamedProgramThatCannotChange)
{
    VelkorAudioProcessor p;
    EXPECT_EQ (p.getName(), "Velkor Rivud Dezer");
    EXPECT_EQ (p.getNumPrograms(), 1);
    p.setCurrentProgram (3);
    p.changeProgramName (0, "x");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
    EXPECT_FALSE (p.acceptsMidi() || p.producesMidi() || p.isMidiEffect());
    EXPECT_EQ (p.getBypassParameter(), p.apvts.getParameter ("bypass"));
}

TEST (ProcessorContract, WithoutAWindowFactoryItOffersNoEditor)
{
    // Hosts ask hasEditor before they open a window; the answer must match what createEditor gives.
    VelkorAudioProcessor p;
    EXPECT_FALSE (p.hasEditor());
    EXPECT_EQ (p.createEditorIfNeeded(), nullptr);
    EXPECT_EQ (p.getActiveEditor(), nullptr);
}

TEST (ProcessorContract, TailFollowsDelayAndReverbSettings)
{
    struct Case
    {
        std::vector<std::pair<const char*, float>> settings;
        double expected;
    };
    const Case cases[] {
        // 120 BPM quarter note (0.5 s) with feedback 0.35 and tone -0.2 against a 4.84 s reverb tail
        { {}, 0.04 + 3.0 * 1.6 + 0.1 },
        { { { "revDecay", 0.3f }, { "dlyFeedback", 0.0f }, { "dlySync", 6.0f }, { "dlyTimeMs", 1200.0f } }, 1.3 },
        { { { "dlyFeedback", 0.9f }, { "dlyTone", 1.0f } }, 60.0 },
        { { { "revTone", -1.0f }, { "revDecay", 8.0f }, { "revPreDelay", 200.0f } }, 0.2 + 3.0 * 8.0 * 1.3 + 0.1 },
    };
    for (const auto& c : cases)
    {
        VelkorAudioProcessor p;
        for (const auto& [id, v] : c.settings)
            setParam (p, id, v);
        EXPECT_NEAR (p.getTailLengthSeconds(), c.expected, 1e-3);
    }
}

TEST (ProcessorContract, ReportedLatencyFollowsModeGateAndTunePath)
{
    juce::ScopedJuceInitialiser_GUI messageThread;
    for (const auto& c : vlk::test::kLatencyCases)
    {
        SCOPED_TRACE (testing::Message() << c);

        // Set before prepare: the audio thread's form of the rule decides.
        VelkorAudioProcessor before;
        vlk::test::applyLatencyCase (before, c);
        prepare (before, c.rate, 512);
        EXPECT_EQ (before.getLatencySamples(), c.latency);

        // Changed after prepare on the message thread, from a latency of its own (the longest,
        // or Track's): the listener reports at once.
        VelkorAudioProcessor after;
        const bool longest = c.mode == 1.0f && c.gateOn == 1.0f && c.tunePath == 1.0f;
        vlk::test::applyLatencyCase (after, { c.rate, longest ? 0.0f : 1.0f, 1.0f, 1.0f, 0 });
        prepare (after, c.rate, 512);
        ASSERT_NE (after.getLatencySamples(), c.latency) << "nothing to report";
        vlk::test::applyLatencyCase (after, c);
        EXPECT_EQ (after.getLatencySamples(), c.latency);
        EXPECT_EQ (after.latencyFromParameters(), c.latency);
    }
}

TEST (ProcessorContract, LatencyChangedOffTheMessageThreadWaitsForTheAudioThreadAndTimer)
{
    juce::ScopedJuceInitialiser_GUI messageThread;
    VelkorAudioProcessor p;
    prepare (p, 48000, 256);
    ASSERT_EQ (p.getLatencySamples(), 600);

    std::thread automation ([&] { setParam (p, "mode", 0.0f); });
    automation.join();
    EXPECT_EQ (p.getLatencySamples(), 600); // the listener leaves the host alone off the message thread

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    p.timerCallback();
    EXPECT_EQ (p.getLatencySamples(), 4);
}
