// The input stage on a stereo vocal at 48 kHz, in ms of CPU per second of audio.
#include "BenchSupport.h"
#include "engine/InputStage.h"

namespace
{
// Every section on (the gate with its lookahead), at either revision.
void runInputStage (benchmark::State& state, int revision)
{
    const int block = (int) state.range (0);
    const double rate = 48000.0;
    vlk::engine::InputStage stage;
    stage.setRevision (revision);
    stage.prepare (rate, 2);
    stage.params.gateOn = true;
    stage.params.cleanOn = true;
    vlk::bench::runBlocks (state, rate, block, [&] (float* const* ch, int n) { stage.process (ch, n); });
}
} // namespace

static void BM_InputStage (benchmark::State& state)
{
    runInputStage (state, 2);
}
static void BM_InputStageLegacy (benchmark::State& state)
{
    runInputStage (state, 1);
}
BENCHMARK (BM_InputStage)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_InputStageLegacy)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
