// Properties every stage of the chain keeps, run over each stage and the whole engine.
#include "StageHarness.h"
#include "support/BlockRunner.h"
#include "support/Meters.h"
#include "support/RealtimeChecks.h"

#include "engine/VelkorEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vlk::test
{
namespace
{
    // Each entry runs once through every TEST_P below. It holds a factory and not a harness, so
    // each test can build fresh stages. The name becomes part of the test name, so it must be
    // unique and made of letters and digits.
    const StageCase kStages[] {
        { "Engine", makeEngineHarness },         { "Tune", makeTuneHarness },
        { "Shape", makeShapeHarness },           { "Compress", makeCompressHarness },
        { "InputStage", makeInputStageHarness }, { "InputStageLegacy", makeLegacyInputStageHarness },
        { "Color", makeColorHarness },           { "Level", makeLevelHarness },
        { "Double", makeDoubleHarness },         { "Space", makeSpaceHarness },
    };

    struct Stereo
    {
        // The order matters: members are initialised as declared, so left copies mono before right
        // moves from it. Declaring right first would leave left empty.
        Signal left, right;
        explicit Stereo (Signal mono)
            : left (mono)
            , right (std::move (mono))
        {
        }
    };

    // Runs a harness over a signal in blocks of the given sizes (cycled).
    Stereo run (StageHarness& h, const Signal& input, const std::vector<int>& blocks)
    {
        Stereo s (input);
        runInBlocks ({ &s.left, &s.right }, blocks, [&h] (float* const* ch, int n) { h.process (ch, n); });
        return s;
    }

    class StageProperties : public ::testing::TestWithParam<StageCase>
    {
    protected:
        std::unique_ptr<StageHarness> prepared (double rate, int channels = 2)
        {
            // Every call makes a new harness, so a test can compare two stages with no shared
            // state.
            auto h = GetParam().make();
            h->prepare (rate, channels);
            return h;
        }
    };

    Signal vowelThenSilence (double rate)
    {
        // Half a second of voice, then 1.5 s of zeros, long enough for filters and tails to sink
        // towards the subnormal range.
        const int voiced = (int) (0.5 * rate);
        auto s = sungVowel ({}, rate, voiced);
        s.resize ((size_t) (2.0 * rate), 0.0f);
        return s;
    }
} // namespace

TEST_P (StageProperties, SilenceGivesSilence)
{
    auto h = prepared (48000.0);
    const auto out = run (*h, silence (48000), { 512 });
    // Exactly zero, not merely quiet: a stage may not add noise or an offset of its own.
    EXPECT_EQ (peakAbs (out.left), 0.0f);
    EXPECT_EQ (peakAbs (out.right), 0.0f);
}

TEST_P (StageProperties, OutputStaysFiniteAndNormalAcrossRatesAndBlocks)
{
    // Twenty runs per stage. With blocks of 1 at 192 kHz that is 384000 calls to process, so this
    // is the slowest property.
    for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int block : { 1, 17, 512, 2048 })
        {
            auto h = prepared (rate);
            const auto out = run (*h, vowelThenSilence (rate), { block });
            EXPECT_EQ (countNonFinite (out.left) + countNonFinite (out.right), 0) << rate << " Hz, block " << block;
            EXPECT_EQ (countSubnormal (out.left) + countSubnormal (out.right), 0) << rate << " Hz, block " << block;
        }
}

TEST_P (StageProperties, AnyBlockSplitGivesTheSameOutput)
{
    const auto input = vowelThenSilence (48000.0);
    auto reference = prepared (48000.0);
    // The reference uses blocks of 4096, and the comparison below is exact, so state that advances
    // per block and not per sample shows up.
    const auto whole = run (*reference, input, { 4096 });

    for (const auto& split :
         { std::vector<int> { 1 }, std::vector<int> { 17 }, std::vector<int> { 512 }, randomBlocks (7, 64, 700) })
    {
        auto h = prepared (48000.0);
        const auto out = run (*h, input, split);
        ASSERT_EQ (out.left, whole.left) << "first block size " << split.front();
        ASSERT_EQ (out.right, whole.right) << "first block size " << split.front();
    }
}

TEST_P (StageProperties, ImpulseDelayEqualsReportedLatency)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // Prepared again for each rate, since a latency in samples may depend on it.
        auto h = prepared (rate);
        // The skip returns from the whole test, so such a stage is left out at the first rate.
        if (! h->delayMeasurable())
            GTEST_SKIP() << "the stage's output peak does not mark its delay";
        const int at = (int) rate / 2;
        const auto out = run (*h, impulse ((int) rate, at, 0.5f), { 256 });
        EXPECT_EQ (peakIndex (out.left) - at, h->latency()) << rate << " Hz";
    }
}

TEST_P (StageProperties, SettingChangeMovesTheOutputByABoundedStep)
{
    const double rate = 48000.0;
    const auto input = sine (200.0, rate, (int) rate, 0.25f);
    // The sine itself moves by up to 0.25 x 2 pi x 200 / 48000 = 0.0065 per sample, so the default
    // bound of 0.05 allows about 0.0565 in total.
    const float sineStep = largestStep (input);

    auto h = prepared (rate);
    Stereo out (input);
    // Integer division rounds 24000 down to 93 x 256 = 23808. Without the rounding no block would
    // start at half and the change would never happen.
    const int half = (int) input.size() / 2 / 256 * 256; // a block start, where the setting changes
    runInBlocks (
        { &out.left, &out.right }, 256, [&h] (float* const* ch, int n) { h->process (ch, n); },
        [&h, half] (int pos)
        {
            if (pos == half)
                h->setAlternate (true);
        });
    // The window opens one block before the change and lasts 100 ms, so it also covers settings
    // that glide or fade in.
    EXPECT_LE (largestStep (out.left, half - 256, 4800), sineStep + h->stepBound());

    // The alternate settings must reach the output, or the bound above holds trivially.
    auto unchanged = prepared (rate);
    // A second stage on the same input without the change; only the samples from half onwards are
    // compared.
    const auto steady = run (*unchanged, input, { 256 });
    EXPECT_FALSE (std::equal (out.left.begin() + half, out.left.end(), steady.left.begin() + half))
        << "the alternate settings do not change the output";
}

TEST_P (StageProperties, NonFiniteInputIsSurvived)
{
    const double rate = 48000.0;
    auto input = sungVowel ({}, rate, (int) rate * 2);
    input[1000] = std::numeric_limits<float>::quiet_NaN();
    input[1001] = std::numeric_limits<float>::infinity();
    input[1002] = -std::numeric_limits<float>::infinity();

    auto h = prepared (rate);
    const auto out = run (*h, input, { 512 });
    // The stage has almost 1.5 s to recover, and output before that is not checked, so a stage may
    // pass the bad samples through.
    const int lastHalfSecond = (int) (1.5 * rate);
    EXPECT_EQ (countNonFinite (Signal (out.left.begin() + lastHalfSecond, out.left.end())), 0);
    EXPECT_EQ (countNonFinite (Signal (out.right.begin() + lastHalfSecond, out.right.end())), 0);
}

TEST_P (StageProperties, ProcessDoesNotAllocateOrLock)
{
    auto h = prepared (48000.0);
    auto input = vowelThenSilence (48000.0);
    Stereo s (input);
    // Created after the harness and the buffers, whose allocations are allowed; from here on only
    // the processing loop runs.
    ScopedRealtimeCheck check;
    for (int pos = 0; pos + 480 <= (int) input.size(); pos += 480)
    {
        float* ch[2] { s.left.data() + pos, s.right.data() + pos };
        h->process (ch, 480);
        // Settings are switched on for one block in seven and off again after it, so the code that
        // reacts to changes is checked as well as steady processing.
        h->setAlternate ((pos / 480) % 7 == 0);
    }
    EXPECT_EQ (check.allocations(), 0u);
    EXPECT_EQ (check.locks(), 0u);
}

INSTANTIATE_TEST_SUITE_P (Stages, StageProperties, ::testing::ValuesIn (kStages),
                          [] (const auto& test) { return std::string (test.param.name); });

// The whole chain at its defaults in Mix mode.
struct EngineHarness : StageHarness
{
    engine::VelkorEngine engine;
    // The engine is told 512 samples per block, yet the suite also runs it with 2048 and 4096, so
    // process has to cope with longer blocks.
    void prepare (double rate, int channels) override { engine.prepare (rate, 512, channels); }
    void process (float* const* ch, int n) override { engine.process (ch, n); }
    int latency() const override { return engine.latencySamples(); }
    // A ceiling low enough to limit the 0.25-amplitude sine of the bounded-step check.
    void setAlternate (bool alt) override { engine.level.params.limCeiling = alt ? -20.0f : -1.0f; }
};

std::unique_ptr<StageHarness> makeEngineHarness()
{
    return std::make_unique<EngineHarness>();
}
} // namespace vlk::test
