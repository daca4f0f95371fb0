// The colour stage at 48 kHz: steady at its defaults, and with the drive automated every
// block (ramps and curve updates running all the time). Stereo, and mono for comparison
// with single-channel saturators.
#include "BenchSupport.h"
#include "engine/ColorStage.h"

static void colourBench (benchmark::State& state, bool automated)
{
    const int block = (int) state.range (0), channels = (int) state.range (1);
    const double rate = 48000.0;
    vlk::engine::ColorStage stage;
    stage.prepare (rate, channels);
    int blocks = 0;
    vlk::bench::runBlocks (state, rate, block,
                           [&] (float* const* ch, int n)
                           {
                               if (automated)
                                   stage.params.satDrive = (++blocks % 2) != 0 ? 0.7f : 0.3f;
                               stage.process (ch, n);
                           });
}

static void BM_ColorStageDefaults (benchmark::State& state)
{
    colourBench (state, false);
}
static void BM_ColorStageAutomatedDrive (benchmark::State& state)
{
    colourBench (state, true);
}

BENCHMARK (BM_ColorStageDefaults)
    ->Args ({ 256, 2 })
    ->Args ({ 512, 2 })
    ->Args ({ 512, 1 })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ColorStageAutomatedDrive)
    ->Args ({ 256, 2 })
    ->Args ({ 512, 2 })
    ->Args ({ 512, 1 })
    ->Unit (benchmark::kMicrosecond);
