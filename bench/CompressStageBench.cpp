// Both compressor units on and compressing, stereo at 48 kHz.
#include "BenchSupport.h"
#include "engine/VelkorEngine.h"

namespace
{
using vlk::engine::CompressStage;
using vlk::engine::VelkorEngine;

CompressStage busyCompressStage (int channels)
{
    CompressStage stage;
    stage.prepare (48000.0, channels);
    stage.params[0].amount = 0.7f;
    stage.params[1].amount = 0.7f;
    return stage;
}

void BM_CompressStage (benchmark::State& state)
{
    auto stage = busyCompressStage (2);
    vlk::bench::runBlocks (state, 48000.0, (int) state.range (0),
                           [&] (float* const* ch, int n) { VelkorEngine::runCompress (stage, ch, n); });
}

void BM_CompressStageWide (benchmark::State& state)
{
    auto stage = busyCompressStage (2);
    vlk::bench::runBlocks (state, 48000.0, (int) state.range (0),
                           [&] (float* const* ch, int n)
                           {
                               for (int i = 0; i < n; ++i)
                                   ch[1][i] *= -0.8f;
                               VelkorEngine::runCompress (stage, ch, n);
                           });
}

void BM_CompressStageMono (benchmark::State& state)
{
    auto stage = busyCompressStage (1);
    vlk::bench::runBlocks (state, 48000.0, (int) state.range (0),
                           [&] (float* const* ch, int n) { VelkorEngine::runCompress (stage, ch, n); });
}
} // namespace

BENCHMARK (BM_CompressStage)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CompressStageWide)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CompressStageMono)->Arg (512)->Unit (benchmark::kMicrosecond);
