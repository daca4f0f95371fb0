/*
 * Delays a stereo signal by whole frames, using two rings that share one write position. prepare
 * must run first, because it sizes the rings that the index arithmetic divides by. setTarget only
 * arms a crossfade from the old tap to the new one; process then plays it frame by frame, and
 * processRun copies in chunks once no fade is left.
 */
#include "DryDelay.h"

#include "engine/dsp/Smoothing.h"

#include <algorithm>
#include <cmath>

namespace vlk
{
void DryDelay::prepare (double sampleRate, int longestDelay)
{
    // The extra slot is for the current frame, which is stored before the tap is read: a delay of
    // 4800 needs 4801 slots.
    ringLength = std::max ({ 1, (int) std::ceil (0.05 * sampleRate), longestDelay + 1 });
    crossfadeLength = std::max (1, (int) std::lround (0.01 * sampleRate));
    ringLeft.assign ((size_t) ringLength, 0.0f);
    ringRight.assign ((size_t) ringLength, 0.0f);
    writePos = 0;
    crossfadeLeft = 0;
}

void DryDelay::clear() noexcept
{
    std::fill (ringLeft.begin(), ringLeft.end(), 0.0f);
    std::fill (ringRight.begin(), ringRight.end(), 0.0f);
    writePos = 0;
    // The chosen delay survives a clear; only the audio and an unfinished crossfade are dropped.
    previousDelay = std::max (0, readDelay);
    crossfadeLeft = 0;
}

void DryDelay::setDelayImmediately (int samples) noexcept
{
    readDelay = std::clamp (samples, 0, maxDelay());
    crossfadeLeft = 0;
}

void DryDelay::setTarget (int samples) noexcept
{
    const int target = std::clamp (samples, 0, maxDelay());
    if (readDelay < 0)
    {
        // A negative readDelay means no delay was chosen yet, so the first target applies at once.
        // Repeating the same target restarts no fade, so it can be set for every block.
        readDelay = target;
    }
    else if (target != readDelay)
    {
        previousDelay = readDelay;
        readDelay = target;
        crossfadeLeft = crossfadeLength;
    }
}

int DryDelay::tapIndex (int delaySamples) const noexcept
{
    // The remainder keeps its sign: with writePos 3, delay 5 and 10 slots it is -2, which becomes
    // slot 8.
    const int index = (writePos - delaySamples) % ringLength;
    return index < 0 ? index + ringLength : index;
}

std::pair<float, float> DryDelay::process (float left, float right) noexcept
{
    float w = 1.0f;
    if (crossfadeLeft > 0)
    {
        w = dsp::raisedCosine (1.0f - (float) crossfadeLeft / (float) crossfadeLength);
        --crossfadeLeft;
    }

    // Stored before the read, so a delay of 0 returns this very frame.
    ringLeft[(size_t) writePos] = left;
    ringRight[(size_t) writePos] = right;

    const auto now = (size_t) tapIndex (std::max (0, readDelay));
    std::pair<float, float> out { ringLeft[now], ringRight[now] };
    if (w < 1.0f)
    {
        const auto before = (size_t) tapIndex (previousDelay);
        out.first = out.first * w + ringLeft[before] * (1.0f - w);
        out.second = out.second * w + ringRight[before] * (1.0f - w);
    }

    if (++writePos >= ringLength)
        writePos = 0;
    return out;
}

void DryDelay::processRun (float* left, float* right, int n) noexcept
{
    const int delay = std::max (0, readDelay);
    for (int done = 0; done < n;)
    {
        if (crossfadeLeft > 0)
        {
            const auto [l, r] = process (left[done], right[done]);
            left[done] = l;
            right[done] = r;
            ++done;
            continue;
        }

        // A chunk no longer than ringLength - delay: none of its reads meets a slot that a
        // later frame of the chunk writes, so all of it can be written before it is read.
        const int m = std::min ({ n - done, ringLength - delay, ringLength - writePos });
        // Both rings are filled before either output is written, so left and right may be the same
        // buffer, as passThrough passes for mono.
        std::copy (left + done, left + done + m, ringLeft.begin() + writePos);
        std::copy (right + done, right + done + m, ringRight.begin() + writePos);
        const int from = tapIndex (delay);
        // The write never wraps within a chunk, but the read may: with 10 slots, writePos 2, delay
        // 4 and m 6, it takes slots 8 and 9, then 0 to 3.
        const int beforeWrap = std::min (m, ringLength - from);
        std::copy (ringLeft.begin() + from, ringLeft.begin() + from + beforeWrap, left + done);
        std::copy (ringRight.begin() + from, ringRight.begin() + from + beforeWrap, right + done);
        std::copy (ringLeft.begin(), ringLeft.begin() + (m - beforeWrap), left + done + beforeWrap);
        std::copy (ringRight.begin(), ringRight.begin() + (m - beforeWrap), right + done + beforeWrap);
        writePos += m;
        if (writePos >= ringLength)
            writePos = 0;
        done += m;
    }
}
} // namespace vlk
