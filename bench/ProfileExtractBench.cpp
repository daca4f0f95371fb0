// Profile extraction of a minute of stereo audio at 48 kHz: the long step of a reference drop.
#include "BenchSupport.h"

#include "analysis/ProfileExtract.h"

namespace
{
void profileExtractMinute (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const auto source = vlk::bench::programme (rate, (int) rate * 60);
    juce::AudioBuffer<float> buffer (2, (int) source.size());
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom (c, 0, source.data(), (int) source.size());

    int asked = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (vlk::analysis::ProfileExtract::analyze (
            buffer, rate, vlk::analysis::Profile::acapella, [&asked] { return ++asked < 0; }));
    state.counters["audio_s"] = 60.0;
}
} // namespace

BENCHMARK (profileExtractMinute)->Unit (benchmark::kMillisecond)->MinTime (2.0);
