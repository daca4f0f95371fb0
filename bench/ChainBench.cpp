// The whole processor on a stereo vocal at 48 kHz, in ms of CPU per second of audio.
#include "BenchSupport.h"
#include "plugin/PluginProcessor.h"

static void BM_ProcessorDefaults (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const double rate = 48000.0;
    VelkorAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    vlk::bench::runBlocks (state, rate, block, [&] (float* const* ch, int n) {
        buffer.copyFrom (0, 0, ch[0], n);
        buffer.copyFrom (1, 0, ch[1], n);
        processor.processBlock (buffer, midi);
    });
}
BENCHMARK (BM_ProcessorDefaults)->Arg (256)->Arg (512)->Unit (benchmark::kMicrosecond);
