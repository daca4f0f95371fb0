// The shape stage with every band, the de-harsh and the de-esser on, stereo at 48 kHz.
#include "BenchSupport.h"
#include "engine/VelkorEngine.h"

namespace
{
using vlk::engine::ShapeStage;
using vlk::engine::VelkorEngine;

ShapeStage busyShapeStage (int channels)
{
    ShapeStage stage;
    stage.prepare (48000.0, channels);
    stage.params.eqOn = { true, true, true, true, true };
    stage.params.eqGain = { 3.0f, -2.0f, 2.0f, 3.0f, 2.0f };
    stage.params.dhAmt = 1.0f;
    stage.params.deAmt = 1.0f;
    return stage;
}

// Identical channels (the detector's dual-mono shortcut applies).
void BM_ShapeStage (benchmark::State& state)
{
    auto stage = busyShapeStage (2);
    vlk::bench::runBlocks (state, 48000.0, (int) state.range (0),
                           [&] (float* const* ch, int n) { VelkorEngine::runShape (stage, ch, n); });
}

// Different channels: the full two-channel detector.
void BM_ShapeStageWide (benchmark::State& state)
{
    auto stage = busyShapeStage (2);
    vlk::bench::runBlocks (state, 48000.0, (int) state.range (0),
                           [&] (float* const* ch, int n)
                           {
                               for (int i = 0; i < n; ++i)
                                   ch[1][i] *= -0.8f;
                               VelkorEngine::runShape (stage, ch, n);
                           });
}

// The one-lane reference form on different channels: what the vector path saves.
void BM_ShapeStageWideScalar (benchmark::State& state)
{
    auto stage = busyShapeStage (2);
    stage.scalarReference = true;
    vlk::bench::runBlocks (state, 48000.0, (int) state.range (0),
                           [&] (float* const* ch, int n)
                           {
                               for (int i = 0; i < n; ++i)
                                   ch[1][i] *= -0.8f;
                               VelkorEngine::runShape (stage, ch, n);
                           });
}

// One channel, as the peers were measured.
void BM_ShapeStageMono (benchmark::State& state)
{
    auto stage = busyShapeStage (1);
    vlk::bench::runBlocks (state, 48000.0, (int) state.range (0),
                           [&] (float* const* ch, int n) { VelkorEngine::runShape (stage, ch, n); });
}
} // namespace

BENCHMARK (BM_ShapeStage)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ShapeStageWide)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ShapeStageWideScalar)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ShapeStageMono)->Arg (512)->Unit (benchmark::kMicrosecond);
