// The space stage at 48 kHz, delay and reverb on: steady, and while rooms, decay and resets
// come and go. Besides the usual counters, the scenarios report their worst block against
// the median block, each block timed as the fastest of several identical passes so that
// the scheduler's interruptions do not count as the stage's own spikes.
#include "BenchSupport.h"
#include "engine/SpaceStage.h"

#include <functional>
#include <limits>
#include <memory>

namespace
{
using Stage = vlk::engine::SpaceStage;
using Hook = std::function<void (Stage&, int block, float* left, int n)>;

std::unique_ptr<Stage> makeStage (int channels)
{
    auto stage = std::make_unique<Stage>();
    stage->params.dlyOn = true;
    stage->params.dlyFeedback = 0.5f;
    stage->params.revOn = true;
    stage->params.revSpace = 3;
    stage->params.revDecay = 2.5f;
    stage->prepare (48000.0, channels);
    return stage;
}

// Worst and median block of a deterministic scenario (the first block after prepare apart).
void spikeCounters (benchmark::State& state, int block, const Hook& hook)
{
    constexpr int kBlocks = 400, kPasses = 5;
    const auto source = vlk::bench::programme (48000.0, block * kBlocks);
    std::vector<double> fastest ((size_t) kBlocks, 1e30);
    for (int pass = 0; pass < kPasses; ++pass)
    {
        auto stage = makeStage (2);
        vlk::bench::StereoFeed feed (source, block);
        for (int b = 0; b < kBlocks; ++b)
        {
            float* const* ch = feed.next();
            hook (*stage, b, ch[0], block);
            const auto start = std::chrono::steady_clock::now();
            stage->process (ch, block);
            const auto end = std::chrono::steady_clock::now();
            fastest[(size_t) b] =
                std::min (fastest[(size_t) b], std::chrono::duration<double, std::micro> (end - start).count());
        }
    }
    std::vector<double> sorted (fastest.begin() + 1, fastest.end());
    std::sort (sorted.begin(), sorted.end());
    state.counters["median_block_us"] = sorted[sorted.size() / 2];
    state.counters["spike_block_us"] = sorted.back();
}

void runScenario (benchmark::State& state, const Hook& hook)
{
    const int block = (int) state.range (0);
    auto stage = makeStage (2);
    int b = 0;
    vlk::bench::runBlocks (state, 48000.0, block,
                           [&] (float* const* ch, int n)
                           {
                               hook (*stage, b++, ch[0], n);
                               stage->process (ch, n);
                           });
    spikeCounters (state, block, hook);
}

void BM_SpaceStage (benchmark::State& state)
{
    auto stage = makeStage ((int) state.range (1));
    vlk::bench::runBlocks (state, 48000.0, (int) state.range (0),
                           [&] (float* const* ch, int n) { stage->process (ch, n); });
}

// A new room every 40 blocks: each change fades out, solves the new room's losses and fades in.
void BM_SpaceStageRoomChanges (benchmark::State& state)
{
    runScenario (state,
                 [] (Stage& s, int b, float*, int)
                 {
                     if (b % 40 == 39)
                         s.params.revSpace = (s.params.revSpace + 1) % 6;
                 });
}

// Decay and tone automated on every block: quick solves, refinements and glides.
void BM_SpaceStageDecaySweep (benchmark::State& state)
{
    runScenario (state,
                 [] (Stage& s, int b, float*, int)
                 {
                     s.params.revDecay = 0.3f + 7.7f * (float) (b % 500) / 500.0f;
                     s.params.revTone = -1.0f + 2.0f * (float) (b % 170) / 170.0f;
                 });
}

// A non-finite sample every 100 blocks resets the whole stage (megabytes of lines).
void BM_SpaceStageResets (benchmark::State& state)
{
    runScenario (state,
                 [] (Stage&, int b, float* left, int n)
                 {
                     if (b % 100 == 99)
                         left[n / 2] = std::numeric_limits<float>::quiet_NaN();
                 });
}

// The host's reset: a re-prepare at the same rate on the audio thread every 100 blocks.
void BM_SpaceStageReprepare (benchmark::State& state)
{
    runScenario (state,
                 [] (Stage& s, int b, float*, int)
                 {
                     if (b % 100 == 99)
                         s.prepare (48000.0, 2);
                 });
}
} // namespace

BENCHMARK (BM_SpaceStage)->Args ({ 256, 2 })->Args ({ 512, 2 })->Args ({ 256, 1 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SpaceStageRoomChanges)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SpaceStageDecaySweep)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SpaceStageResets)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SpaceStageReprepare)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
