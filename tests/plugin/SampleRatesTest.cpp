// The processor at every rate a host can give: across the supported range the whole chain runs
// clean and about as loud as at 48 kHz; outside it the input passes through, delayed by the
// latency the processor reports.
#include "ProcessorFixture.h"
#include "support/Meters.h"
#include "tools/render/DemoVocal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vlk::test;

namespace
{
// Host-sized blocks, some long enough for every stage's longest stretch, one of a single sample.
const std::vector<int> kBlocks { 512, 64, 1, 4096, 17, 2048, 300 };

// The demo vocal's first two seconds at the rate.
Signal programme (double rate)
{
    auto voice = vlk::demo::demoVocal (rate);
    voice.resize ((size_t) (2.0 * rate));
    return voice;
}

double loudnessWithEveryToneStageOn (double rate, Stereo& out)
{
    VelkorAudioProcessor p;
    switchEveryStageOn (p);
    setParam (p, "limOn", 0.0f); // the limiter would hide a stage that runs away
    prepare (p, rate, 512);
    const auto voice = programme (rate);
    out = render (p, { voice, voice }, kBlocks);
    return loudnessLufs (out[0], &out[1], rate);
}
} // namespace

TEST (SampleRates, EveryStageRunsCleanAndAsLoudAsAt48kHzAcrossTheSupportedRange)
{
    Stereo reference;
    const double at48k = loudnessWithEveryToneStageOn (48000.0, reference);
    ASSERT_GT (at48k, -30.0);

    // The upper bands fall away at the low rates; the level of the voice stays.
    for (double rate :
         { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        Stereo out;
        const double lufs = loudnessWithEveryToneStageOn (rate, out);
        for (const auto& channel : out)
        {
            EXPECT_EQ (countNonFinite (channel), 0);
            EXPECT_EQ (countSubnormal (channel), 0);
        }
        EXPECT_NEAR (lufs, at48k, 6.0);
    }
}

TEST (SampleRates, OutsideTheRangeTheInputPassesThroughDelayedByTheReportedLatency)
{
    struct Case
    {
        double rate;
        int latency; // Mix mode, gate on, Natural path: round (0.005 rate) + ceil (rate / 80)
    };
    const Case cases[] {
        { 1.0, 1 },
        { 100.0, 3 },
        { 1000.0, 18 },
        { 4000.0, 70 },
        { 7999.0, 140 },
        { 500000.0, 8750 },
        { 0.0, 840 }, // the stages' stand-in rate of 48000
        { -44100.0, 840 },
        { 1e12, 840 }, // no host gives it: taken as unknown, like 0
        { std::numeric_limits<double>::quiet_NaN(), 840 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz");
        VelkorAudioProcessor p;
        switchEveryStageOn (p);
        prepare (p, c.rate, 512);
        ASSERT_EQ (p.getLatencySamples(), c.latency);

        const int length = c.latency + 8192;
        Stereo in { whiteNoise (length, 0.5f, 1), whiteNoise (length, 0.5f, 2) };
        for (size_t i = 5; i < (size_t) length; i += 997) // subnormals pass as 0
        {
            in[0][i] = 1e-40f;
            in[1][i] = -3e-39f;
        }
        const auto out = render (p, in, kBlocks);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                const float x = i < c.latency ? 0.0f : in[(size_t) ch][(size_t) (i - c.latency)];
                const float expected = std::fpclassify (x) == FP_SUBNORMAL ? 0.0f : x;
                ASSERT_EQ (out[(size_t) ch][(size_t) i], expected) << "channel " << ch << ", sample " << i;
            }

        // Track mode: the delay moves to 4 samples (over a short crossfade) and is reported.
        setParam (p, "mode", 0.0f);
        const int more = 16384;
        Stereo next { whiteNoise (more, 0.5f, 3), whiteNoise (more, 0.5f, 4) };
        const auto after = render (p, next, kBlocks);
        p.handleAsyncUpdate();
        EXPECT_EQ (p.getLatencySamples(), 4);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = more - 4096; i < more; ++i)
                ASSERT_EQ (after[(size_t) ch][(size_t) i], next[(size_t) ch][(size_t) (i - 4)])
                    << "channel " << ch << ", sample " << i;
    }
}

// At every rate, in both modes and on both tune paths with the gate on and off, the latency the
// processor reports (when prepared, and as the message thread works it out), the engine's and
// the delay measured on an impulse are one number: 4 in Track mode, else the gate's lookahead
// (when on) plus the Natural path's period or the Classic path's 4 samples.
TEST (SampleRates, ReportedEngineAndMeasuredLatencyAgreeAtEveryRate)
{
    const struct
    {
        double rate;
        int lookahead, naturalPeriod; // round (0.005 rate), ceil (rate / 80)
    } rates[] {
        { 8000, 40, 100 },      { 11025, 55, 138 },    { 16000, 80, 200 },     { 22050, 110, 276 },
        { 32000, 160, 400 },    { 44100, 221, 552 },   { 48000, 240, 600 },    { 88200, 441, 1103 },
        { 96000, 480, 1200 },   { 176400, 882, 2205 }, { 192000, 960, 2400 },  { 352800, 1764, 4410 },
        { 384000, 1920, 4800 }, { 4000, 20, 50 },      { 500000, 2500, 6250 }, // passed through
        { 1e12, 240, 600 }, // no host gives it: worked out at the stages' stand-in rate
    };
    for (const auto& r : rates)
    {
        VelkorAudioProcessor p; // prepared anew for each case
        switchStagesOff (p);
        setParam (p, "gateRange", 0.0f); // the gate delays by its lookahead, but never acts
        for (const float mode : { 0.0f, 1.0f })
            for (const float gateOn : { 0.0f, 1.0f })
                for (const float tunePath : { 0.0f, 1.0f })
                {
                    const int expected =
                        mode == 0.0f ? 4
                                     : (gateOn == 1.0f ? r.lookahead : 0) + (tunePath == 1.0f ? r.naturalPeriod : 4);
                    const LatencyCase c { r.rate, mode, gateOn, tunePath, expected };
                    SCOPED_TRACE (testing::Message() << c);
                    applyLatencyCase (p, c);
                    prepare (p, r.rate, 512);
                    EXPECT_EQ (p.getLatencySamples(), expected);
                    EXPECT_EQ (p.latencyFromParameters(), expected);
                    EXPECT_EQ (p.engine.latencySamples(), expected);

                    const int at = 64;
                    const auto in = impulse (expected + 1024, at, 0.5f);
                    const auto out = render (p, { in, in }, { 512 });
                    EXPECT_EQ (peakIndex (out[0]) - at, expected);
                    EXPECT_EQ (peakIndex (out[1]) - at, expected);
                }
    }
}
