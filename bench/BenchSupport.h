#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

// Shared shape of our benchmarks: a stage or the whole chain runs on a stereo signal at
// 48 kHz in fixed blocks; counters report ms of CPU per second of audio and the worst block.
namespace vlk::bench
{
// A stereo sung-vowel-like test signal: harmonics with vibrato, plus a little noise.
inline std::vector<float> programme (double rate, int length, double f0 = 220.0)
{
    std::vector<float> s ((size_t) length);
    double phase = 0.0;
    unsigned noise = 12345u;
    for (int i = 0; i < length; ++i)
    {
        const double f = f0 * (1.0 + 0.01 * std::sin (6.283185307179586 * 5.5 * i / rate));
        phase += f / rate;
        phase -= std::floor (phase);
        double x = 0.0;
        for (int h = 1; h <= 12; ++h)
            x += std::sin (6.283185307179586 * h * phase) / h;
        noise = noise * 1664525u + 1013904223u;
        s[(size_t) i] = (float) (0.15 * x + 0.002 * ((double) (noise >> 8) / 8388608.0 - 1.0));
    }
    return s;
}

// The programme in consecutive stereo blocks, the same on both channels, from its start and
// wrapping at its end.
class StereoFeed
{
public:
    StereoFeed (std::vector<float> programmeSamples, int block)
        : source (std::move (programmeSamples))
        , left ((size_t) block)
        , right ((size_t) block)
    {
    }
    StereoFeed (const StereoFeed&) = delete; // channels point into this feed's own blocks
    StereoFeed& operator= (const StereoFeed&) = delete;

    // Fills the next block and returns its two channels. Copied in runs up to the wrap (not
    // sample by sample with a division each), so that the feed costs the timed loop little.
    float* const* next()
    {
        for (size_t i = 0; i < left.size();)
        {
            const size_t run = std::min (left.size() - i, source.size() - pos);
            std::copy (source.data() + pos, source.data() + pos + run, left.data() + i);
            std::copy (source.data() + pos, source.data() + pos + run, right.data() + i);
            i += run;
            pos = (pos + run) % source.size();
        }
        return channels;
    }

private:
    std::vector<float> source, left, right;
    size_t pos = 0;
    float* channels[2] { left.data(), right.data() };
};

// Makes the right channel differ from the left (inverted and 2 dB down), so that a stage
// cannot take a shortcut for identical channels.
inline void widen (float* const* ch, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        ch[1][i] *= -0.8f;
}

// Runs process(ptrs, n) over the programme in blocks; sets the counters on state.
template <typename Process> void runBlocks (benchmark::State& state, double rate, int block, Process&& process)
{
    StereoFeed feed (programme (rate, (int) rate * 2), block);
    double worst = 0.0;
    for (auto _ : state)
    {
        float* const* ch = feed.next();
        const auto start = std::chrono::steady_clock::now();
        process (ch, block);
        const auto end = std::chrono::steady_clock::now();
        worst = std::max (worst, std::chrono::duration<double, std::micro> (end - start).count());
        benchmark::DoNotOptimize (ch[0]);
    }
    // Audio seconds per iteration (in thousands), inverted: CPU ms per audio second.
    state.counters["ms_per_s"] = benchmark::Counter (
        (double) block / rate / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["worst_block_us"] = worst;
}
} // namespace vlk::bench
