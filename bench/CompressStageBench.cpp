// Both compressor units on and compressing, stereo at 48 kHz.
#include "BenchSupport.h"
#include "engine/VelkorEngine.h"

namespace
{
using vlk::engine::CompressStage;
using vlk::engine::VelkorEngine;

// Both units compressing; wide: the channels differ.
void runCompressStage (benchmark::State& state, int channels, bool wide)
{
    CompressStage stage;
    // runBlocks is not given the channel count, so this argument is what makes the mono case mono.
    stage.prepare (48000.0, channels);
    stage.params[0].amount = 0.7f;
    stage.params[1].amount = 0.7f;
    vlk::bench::runBlocks (state, 48000.0, (int) state.range (0),
                           [&] (float* const* ch, int n)
                           {
                               // Widening shares the callback with the stage, so a time taken
                               // around the callback covers both; keep that in mind when setting
                               // the wide figure against the plain stereo one.
                               if (wide)
                                   vlk::bench::widen (ch, n);
                               VelkorEngine::runCompress (stage, ch, n);
                           });
}

void BM_CompressStage (benchmark::State& state)
{
    runCompressStage (state, 2, false);
}
void BM_CompressStageWide (benchmark::State& state)
{
    runCompressStage (state, 2, true);
}
void BM_CompressStageMono (benchmark::State& state)
{
    runCompressStage (state, 1, false);
}
} // namespace

BENCHMARK (BM_CompressStage)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CompressStageWide)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
// Only the 512 block is run in mono, so compare it with the 512 rows above.
BENCHMARK (BM_CompressStageMono)->Arg (512)->Unit (benchmark::kMicrosecond);
