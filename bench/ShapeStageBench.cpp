// The shape stage with every band, the de-harsh and the de-esser on, stereo at 48 kHz.
#include "BenchSupport.h"
#include "engine/VelkorEngine.h"

namespace
{
using vlk::engine::ShapeStage;
using vlk::engine::VelkorEngine;

// Every band, the de-harsh and the de-esser on. wide: the channels differ (the full two-channel
// detector instead of the dual-mono shortcut); scalar: the one-lane reference form.
void runShapeStage (benchmark::State& state, int channels, bool wide, bool scalar = false)
{
    ShapeStage stage;
    stage.prepare (48000.0, channels);
    stage.params.eqOn = { true, true, true, true, true };
    stage.params.eqGain = { 3.0f, -2.0f, 2.0f, 3.0f, 2.0f };
    stage.params.dhAmt = 1.0f;
    stage.params.deAmt = 1.0f;
    stage.scalarReference = scalar;
    vlk::bench::runBlocks (state, 48000.0, (int) state.range (0),
                           [&] (float* const* ch, int n)
                           {
                               if (wide)
                                   vlk::bench::widen (ch, n);
                               VelkorEngine::runShape (stage, ch, n);
                           });
}

// Identical channels (the detector's dual-mono shortcut applies).
void BM_ShapeStage (benchmark::State& state)
{
    runShapeStage (state, 2, false);
}
// Different channels, in the vector form and in the one-lane form: what the vector path saves.
void BM_ShapeStageWide (benchmark::State& state)
{
    runShapeStage (state, 2, true);
}
void BM_ShapeStageWideScalar (benchmark::State& state)
{
    runShapeStage (state, 2, true, true);
}
// One channel, as the peers were measured.
void BM_ShapeStageMono (benchmark::State& state)
{
    runShapeStage (state, 1, false);
}
} // namespace

BENCHMARK (BM_ShapeStage)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ShapeStageWide)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ShapeStageWideScalar)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ShapeStageMono)->Arg (512)->Unit (benchmark::kMicrosecond);
