// The doubler on a stereo vocal at 48 kHz: ms of CPU per second of audio and the worst block,
// with two and four voices, switched off, and the block in which the voices start again.
#include "BenchSupport.h"
#include "engine/DoubleStage.h"

namespace
{
using vlk::engine::DoubleStage;

DoubleStage preparedDoubler (double rate, bool on, int voices)
{
    DoubleStage stage;
    stage.prepare (rate, 2);
    stage.params.dblOn = on;
    stage.params.dblVoices = voices == 4 ? 1 : 0;
    return stage;
}

// Args: block size, voices (0 = switched off).
void BM_DoubleStage (benchmark::State& state)
{
    const int block = (int) state.range (0), voices = (int) state.range (1);
    const double rate = 48000.0;
    auto stage = preparedDoubler (rate, voices > 0, voices);
    vlk::bench::runBlocks (state, rate, block, [&] (float* const* ch, int n) { stage.process (ch, n); });
}
BENCHMARK (BM_DoubleStage)
    ->ArgsProduct ({ { 256, 512 }, { 0, 2, 4 } })
    ->ArgNames ({ "block", "voices" })
    ->Unit (benchmark::kMicrosecond);

// Four voices switched off and on every half second: the worst block holds a refill.
void BM_DoubleStageToggled (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const double rate = 48000.0;
    auto stage = preparedDoubler (rate, true, 4);
    const int blocksPerHalfSecond = (int) (0.5 * rate) / block;
    int count = 0;
    vlk::bench::runBlocks (state, rate, block,
                           [&] (float* const* ch, int n)
                           {
                               if (++count % blocksPerHalfSecond == 0)
                                   stage.params.dblOn = ! stage.params.dblOn;
                               stage.process (ch, n);
                           });
}
BENCHMARK (BM_DoubleStageToggled)->Arg (256)->Arg (512)->ArgName ("block")->Unit (benchmark::kMicrosecond);

// The time of the one block in which four silent voices start again (with the refill),
// against the next, ordinary block.
void BM_DoubleStageRestartBlock (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const bool restart = state.range (1) != 0;
    const double rate = 48000.0;
    auto stage = preparedDoubler (rate, true, 4);
    vlk::bench::StereoFeed feed (vlk::bench::programme (rate, (int) rate), block);

    for (auto _ : state)
    {
        // Silent for 0.3 s (the level needs about 0.18 s to fall below 1e-4).
        stage.params.dblOn = false;
        for (int b = 0; b < (int) (0.3 * rate) / block; ++b)
            stage.process (feed.next(), block);
        stage.params.dblOn = true;
        if (! restart)
            stage.process (feed.next(), block);
        float* const* ch = feed.next();
        const auto start = std::chrono::steady_clock::now();
        stage.process (ch, block);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());
        benchmark::DoNotOptimize (ch[0]);
    }
}
BENCHMARK (BM_DoubleStageRestartBlock)
    ->ArgsProduct ({ { 256, 512 }, { 1, 0 } })
    ->ArgNames ({ "block", "restart" })
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
} // namespace
