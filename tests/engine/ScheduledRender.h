#pragma once

#include "support/Signals.h"

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

// Block-split checks for a stage whose settings move: the settings change at fixed sample
// positions (every `period` samples) whatever the split, and the host's blocks in between are
// cycled from a list.
namespace vlk::test
{
template <typename Stage, typename SettingsAt>
std::pair<Signal, Signal> renderScheduled (Signal left, Signal right, double rate, int period, SettingsAt settingsAt,
                                           const std::vector<int>& blocks)
{
    Stage stage;
    stage.params = settingsAt (0);
    stage.prepare (rate, 2);
    const int length = (int)left.size();
    size_t next = 0;
    for (int pos = 0; pos < length;)
    {
        const int n = std::min ({ blocks[next++ % blocks.size()], period - pos % period, length - pos });
        stage.params = settingsAt (pos);
        float* ch[2]{ left.data() + pos, right.data() + pos };
        stage.process (ch, n);
        pos += n;
    }
    return { std::move (left), std::move (right) };
}

// Block sizes from 1 to maxSize, from a fixed seed.
inline std::vector<int> randomBlocks (unsigned seed, int count, int maxSize)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> size (1, maxSize);
    std::vector<int> blocks ((size_t)count);
    for (auto& b : blocks)
        b = size (rng);
    return blocks;
}
} // namespace vlk::test
