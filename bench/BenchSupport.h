#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

// Runs process(ptrs, n) over the programme in blocks; sets the counters on state.
template <typename Process>
void runBlocks (benchmark::State& state, double rate, int block, Process&& process)
{
    const auto source = programme (rate, (int) rate * 2);
    std::vector<float> left ((size_t) block), right ((size_t) block);
    size_t pos = 0;
    double worst = 0.0;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i, pos = (pos + 1) % source.size())
            left[(size_t) i] = right[(size_t) i] = source[pos];
        float* ch[2] { left.data(), right.data() };
        const auto start = std::chrono::steady_clock::now();
        process (ch, block);
        const auto end = std::chrono::steady_clock::now();
        worst = std::max (worst, std::chrono::duration<double, std::micro> (end - start).count());
        benchmark::DoNotOptimize (left.data());
    }
    // Audio seconds per iteration (in thousands), inverted: CPU ms per audio second.
    state.counters["ms_per_s"] = benchmark::Counter ((double) block / rate / 1000.0,
                                                      benchmark::Counter::kIsIterationInvariantRate
                                                          | benchmark::Counter::kInvert);
    state.counters["worst_block_us"] = worst;
}
} // namespace vlk::bench
