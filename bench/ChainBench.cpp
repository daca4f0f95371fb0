// The whole processor on a stereo vocal at 48 kHz, in ms of CPU per second of audio.
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

static void BM_ProcessorDefaults (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const double rate = 48000.0;
    VelkorAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    double phase = 0.0;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i, phase += 220.0 / rate)
        {
            const auto x = (float) (0.3 * std::sin (6.283185307179586 * phase));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // Seconds of audio per iteration, so the counter reads in CPU seconds per audio second.
    state.counters["ms_per_s"] = benchmark::Counter ((double) block / rate / 1000.0,
                                                      benchmark::Counter::kIsIterationInvariantRate
                                                          | benchmark::Counter::kInvert);
}
BENCHMARK (BM_ProcessorDefaults)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
