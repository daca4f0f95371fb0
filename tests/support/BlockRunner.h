#pragma once

#include "Signals.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace vlk::test
{
// Runs process (pointers, n) in place over one or two signals of equal length in blocks.
// beforeBlock (pos) may change settings, afterBlock (pos + n) may read readouts.
template <typename Process>
void runInBlocks (const std::vector<Signal*>& channels, int block, Process&& process,
                  const std::function<void (int)>& beforeBlock = {}, const std::function<void (int)>& afterBlock = {})
{
    const int length = (int) channels.front()->size();
    for (int pos = 0; pos < length; pos += block)
    {
        const int n = std::min (block, length - pos);
        if (beforeBlock)
            beforeBlock (pos);
        float* ch[2] { channels.front()->data() + pos, channels.back()->data() + pos };
        process (ch, n);
        if (afterBlock)
            afterBlock (pos + n);
    }
}
} // namespace vlk::test
