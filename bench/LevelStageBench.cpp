// The level stage (loudness measurement, rider and limiter) at 48 kHz with its defaults,
// stereo, and mono for comparison with single-channel limiters.
#include "BenchSupport.h"
#include "engine/LevelStage.h"

static void BM_LevelStageDefaults (benchmark::State& state)
{
    const int block = (int) state.range (0), channels = (int) state.range (1);
    const double rate = 48000.0;
    vlk::engine::LevelStage stage;
    stage.prepare (rate, channels);
    vlk::bench::runBlocks (state, rate, block, [&] (float* const* ch, int n) { stage.process (ch, n); });
}
BENCHMARK (BM_LevelStageDefaults)
    ->Args ({ 256, 2 })
    ->Args ({ 512, 2 })
    ->Args ({ 512, 1 })
    ->Unit (benchmark::kMicrosecond);
