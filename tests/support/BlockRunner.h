#pragma once

#include "Signals.h"

#include <algorithm>
#include <functional>
#include <random>
#include <utility>
#include <vector>

// Running a processor over test signals the way a host does: in place, block by block.
namespace vlk::test
{
// Runs process (pointers, n) in place over one or two signals of equal length (with one, the
// second pointer is null) in blocks whose sizes are cycled from `blocks`; no block crosses
// one of the ascending sample positions in `cuts`. beforeBlock (pos) may change settings,
// afterBlock (pos + n) may read readouts.
template <typename Process>
void runInBlocks (const std::vector<Signal*>& channels, const std::vector<int>& blocks, Process&& process,
                  const std::function<void (int)>& beforeBlock = {}, const std::function<void (int)>& afterBlock = {},
                  const std::vector<int>& cuts = {})
{
    const int length = (int) channels.front()->size();
    size_t next = 0, cut = 0;
    for (int pos = 0; pos < length;)
    {
        while (cut < cuts.size() && cuts[cut] <= pos)
            ++cut;
        int n = std::min (blocks[next++ % blocks.size()], length - pos);
        if (cut < cuts.size())
            n = std::min (n, cuts[cut] - pos);
        if (beforeBlock)
            beforeBlock (pos);
        float* ch[2] { channels.front()->data() + pos, channels.size() > 1 ? channels.back()->data() + pos : nullptr };
        process (ch, n);
        if (afterBlock)
            afterBlock (pos + n);
        pos += n;
    }
}

// The same in blocks of one size.
template <typename Process>
void runInBlocks (const std::vector<Signal*>& channels, int block, Process&& process,
                  const std::function<void (int)>& beforeBlock = {}, const std::function<void (int)>& afterBlock = {})
{
    runInBlocks (channels, std::vector<int> { block }, std::forward<Process> (process), beforeBlock, afterBlock);
}

// Block sizes from 1 to maxSize, from a fixed seed.
inline std::vector<int> randomBlocks (unsigned seed, int count, int maxSize)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> size (1, maxSize);
    std::vector<int> blocks ((size_t) count);
    for (auto& b : blocks)
        b = size (rng);
    return blocks;
}

// Block-split checks for a stage whose settings move: a fresh stereo Stage (prepare (rate,
// channels), process, params) takes settingsAt (pos) at every block start, and the blocks
// are cut every `period` samples, so the settings change at the same positions whatever the
// host's blocks in between.
template <typename Stage, typename SettingsAt>
std::pair<Signal, Signal> renderScheduled (Signal left, Signal right, double rate, int period, SettingsAt settingsAt,
                                           const std::vector<int>& blocks)
{
    Stage stage;
    stage.params = settingsAt (0);
    stage.prepare (rate, 2);
    std::vector<int> cuts;
    for (int at = period; at < (int) left.size(); at += period)
        cuts.push_back (at);
    runInBlocks (
        { &left, &right }, blocks, [&stage] (float* const* ch, int n) { stage.process (ch, n); },
        [&] (int pos) { stage.params = settingsAt (pos); }, {}, cuts);
    return { std::move (left), std::move (right) };
}
} // namespace vlk::test
