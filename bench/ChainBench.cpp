// The whole processor on a stereo vocal at 48 kHz, in ms of CPU per second of audio: with the
// default settings, with every stage on, and both timed stage by stage.
#include "BenchSupport.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/EveryStageOn.h"

#include <array>
#include <memory>

namespace
{
std::unique_ptr<VelkorAudioProcessor> makeProcessor (double rate, int block, bool everyStageOn)
{
    auto processor = std::make_unique<VelkorAudioProcessor>();
    if (everyStageOn)
        for (const auto& s : vlk::test::kEveryStageOn)
        {
            auto* p = processor->apvts.getParameter (s.id);
            p->setValueNotifyingHost (p->convertTo0to1 (s.plain));
        }
    processor->setRateAndBufferSizeDetails (rate, block);
    processor->prepareToPlay (rate, block);
    return processor;
}

void runProcessor (benchmark::State& state, bool everyStageOn)
{
    const int block = (int) state.range (0);
    const double rate = 48000.0;
    auto processor = makeProcessor (rate, block, everyStageOn);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    vlk::bench::runBlocks (state, rate, block,
                           [&] (float* const* ch, int n)
                           {
                               buffer.copyFrom (0, 0, ch[0], n);
                               buffer.copyFrom (1, 0, ch[1], n);
                               processor->processBlock (buffer, midi);
                           });
}
} // namespace

static void BM_ProcessorDefaults (benchmark::State& state)
{
    runProcessor (state, false);
}
// The plug-in as it loads, in the block sizes hosts use most.
BENCHMARK (BM_ProcessorDefaults)->Arg (64)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);

static void BM_ProcessorEveryStageOn (benchmark::State& state)
{
    runProcessor (state, true);
}
BENCHMARK (BM_ProcessorEveryStageOn)->Arg (64)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);

// A host reset re-prepares on the audio thread at the next block, which then clears every
// stage's rings (the reverb's long lines lazily): the cost of that one block, every stage on,
// against an ordinary block at the same rate.
static void BM_ProcessorBlockAfterReset (benchmark::State& state)
{
    const int block = 256;
    const double rate = (double) state.range (0);
    const bool reset = state.range (1) != 0;
    auto processor = makeProcessor (rate, block, true);
    vlk::bench::StereoFeed feed (vlk::bench::programme (rate, (int) rate), block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        state.PauseTiming();
        float* const* ch = feed.next();
        buffer.copyFrom (0, 0, ch[0], block);
        buffer.copyFrom (1, 0, ch[1], block);
        if (reset)
            processor->reset();
        state.ResumeTiming();
        processor->processBlock (buffer, midi);
    }
}
BENCHMARK (BM_ProcessorBlockAfterReset)
    ->ArgsProduct ({ { 48000, 192000 }, { 0, 1 } })
    ->ArgNames ({ "rate", "reset" })
    ->Unit (benchmark::kMicrosecond);

// The engine's stages in chain order, each timed on its own over the same audio: the settings
// (the defaults, or every stage on) come from one processor block (its pull), then the stages
// run as the engine runs them.
static void BM_ChainStageShares (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const double rate = 48000.0;
    auto processor = makeProcessor (rate, block, state.range (1) != 0);
    {
        juce::AudioBuffer<float> buffer (2, block);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }
    auto& e = processor->engine;
    using Engine = vlk::engine::VelkorEngine;

    constexpr int kStages = 8;
    static constexpr const char* names[kStages] { "input", "tune",   "shape", "compress",
                                                  "color", "double", "space", "level" };
    const std::array<std::function<void (float* const*, int)>, kStages> stages {
        [&] (float* const* ch, int n) { e.input.process (ch, n); },
        [&] (float* const* ch, int n) { e.tune.process (ch, n); },
        [&] (float* const* ch, int n) { Engine::runShape (e.shape, ch, n); },
        [&] (float* const* ch, int n) { Engine::runCompress (e.compress, ch, n); },
        [&] (float* const* ch, int n) { e.color.process (ch, n); },
        [&] (float* const* ch, int n) { e.doubler.process (ch, n); },
        [&] (float* const* ch, int n) { e.space.process (ch, n); },
        [&] (float* const* ch, int n) { e.level.process (ch, n); },
    };

    std::array<double, kStages> seconds {};
    double audioSeconds = 0.0;
    vlk::bench::runBlocks (state, rate, block,
                           [&] (float* const* ch, int n)
                           {
                               const juce::ScopedNoDenormals noDenormals; // as the processor runs the chain
                               for (int s = 0; s < kStages; ++s)
                               {
                                   const auto start = std::chrono::steady_clock::now();
                                   stages[(size_t) s](ch, n);
                                   seconds[(size_t) s] +=
                                       std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
                               }
                               audioSeconds += n / rate;
                           });
    for (int s = 0; s < kStages; ++s)
        state.counters[std::string (names[s]) + "_ms_per_s"] = 1000.0 * seconds[(size_t) s] / audioSeconds;
}
BENCHMARK (BM_ChainStageShares)
    ->ArgsProduct ({ { 64, 256, 512 }, { 0, 1 } })
    ->ArgNames ({ "block", "everyStageOn" })
    ->Unit (benchmark::kMicrosecond);
