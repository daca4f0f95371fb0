// Profile extraction of a minute of stereo audio at 48 kHz: the long step of a reference drop.
// Wall-clock times, as the pitch step runs on several threads.
#include "BenchSupport.h"

#include "analysis/ProfileExtract.h"
#include "analysis/SegmentedPitchTrack.h"

namespace
{
constexpr double kRate = 48000.0;

void profileExtractMinute (benchmark::State& state)
{
    const auto source = vlk::bench::programme (kRate, (int) kRate * 60);
    juce::AudioBuffer<float> buffer (2, (int) source.size());
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom (c, 0, source.data(), (int) source.size());

    int asked = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (vlk::analysis::ProfileExtract::analyze (
            buffer, kRate, vlk::analysis::Profile::acapella, [&asked] { return ++asked < 0; }));
}

// The pitch step alone, on one to four threads.
void pitchTrackMinute (benchmark::State& state)
{
    const auto source = vlk::bench::programme (kRate, (int) kRate * 60);
    for (auto _ : state)
    {
        vlk::analysis::SegmentedPitchTrack track (source.data(), source.size(), kRate, (int) state.range (0));
        benchmark::DoNotOptimize (track.finish ({}));
    }
}
} // namespace

BENCHMARK (profileExtractMinute)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (pitchTrackMinute)->Arg (1)->Arg (2)->Arg (4)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
