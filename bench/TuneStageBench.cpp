// The tune stage on a stereo sung vowel at 48 kHz, both paths at their default settings, in ms
// of CPU per second of audio.
#include "BenchSupport.h"
#include "engine/TuneStage.h"

static void BM_TuneStage (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const double rate = 48000.0;
    vlk::engine::TuneStage stage;
    stage.params.tunePath = (int) state.range (1);
    stage.prepare (rate, 2);
    vlk::bench::runBlocks (state, rate, block, [&] (float* const* ch, int n) { stage.process (ch, n); });
}
BENCHMARK (BM_TuneStage)
    ->ArgNames ({ "block", "path" })
    ->Args ({ 256, 0 })
    ->Args ({ 512, 0 })
    ->Args ({ 256, 1 })
    ->Args ({ 512, 1 })
    ->Unit (benchmark::kMicrosecond);
