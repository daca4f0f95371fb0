#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace vlk
{
// The handshake that hides a change of many parameters (a preset) behind a crossfade through
// the dry signal. The message thread raises `requested` and later sets `applied`; the audio
// thread stops pulling parameters while it fades out, pulls once the change is applied, holds
// the dry signal until the new latency has flushed, and fades back in.
// The shared fields are atomics written by one side each, kept sequentially consistent: the
// audio side's "pulling" flag and the message side's request are ordered against each other.
struct ProgrammaticChange
{
    enum FadeState
    {
        idle = 0,
        fadingOut = 1,
        holding = 2,
        fadingIn = 3
    };

    // Shared with the message thread.
    std::atomic<int> requested { 0 };
    std::atomic<int> applied { 0 };
    std::atomic<std::uint32_t> requestedAtMs { 0 };
    std::atomic<bool> audioPulling { false };

    // Audio thread (and prepareToPlay).
    int seen = 0;
    int fadeState = idle;
    float fade = 0.0f; // 1 = fully dry
    float fadeStep = 1.0f / 480.0f;
    int holdLatency = 0;
    int holdRemaining = 0; // -1 until computed
    int holdExtra = 96;
    int blocksSincePrepare = 0;

    void prepare (double sampleRate) noexcept
    {
        const double rate = std::max (sampleRate, 1.0);
        fadeStep = (float) (1.0 / (0.01 * rate));
        holdExtra = (int) std::ceil (0.002 * rate);
        seen = requested.load();
        fadeState = idle;
        fade = 0.0f;
        holdRemaining = 0;
        blocksSincePrepare = 0;
    }

    // At block start: decides whether this block may pull parameters. The caller has set
    // audioPulling and clears it after its (possibly skipped) pull.
    bool beginBlock (int startLatency, std::uint32_t nowMs) noexcept
    {
        const int q = requested.load();
        if (q != seen)
        {
            seen = q;
            const bool stale = blocksSincePrepare == 0 || nowMs - requestedAtMs.load() > 250u;
            if (stale && applied.load() == q)
            {
                fadeState = idle;
                fade = 0.0f;
            }
            else
            {
                if (fadeState == idle)
                    holdLatency = startLatency;
                fadeState = fadingOut;
            }
        }
        blocksSincePrepare = std::min (blocksSincePrepare + 1, 1);

        if (fadeState != fadingOut)
            return true;
        if (fade >= 1.0f && applied.load() == q)
        {
            fadeState = holding;
            holdRemaining = -1;
            return true;
        }
        return false;
    }

    // After the block's latency evaluation.
    void afterLatency (int audioLatency) noexcept
    {
        if (fadeState == holding && holdRemaining < 0)
            holdRemaining = std::max (holdLatency, audioLatency) + holdExtra;
    }

    bool active() const noexcept { return fadeState != idle; }

    // Once per sample, before the mix; returns the fade position (1 = dry).
    float advance() noexcept
    {
        switch (fadeState)
        {
            case fadingOut:
                // Summed steps fall a rounding error short of 1 at some rates: a fade within
                // half a step of its end has ended.
                fade = 1.0f - fade <= 1.5f * fadeStep ? 1.0f : fade + fadeStep;
                break;
            case holding:
                if (holdRemaining >= 1)
                    --holdRemaining;
                else
                    fadeState = fadingIn;
                break;
            case fadingIn:
                fade = fade <= 1.5f * fadeStep ? 0.0f : fade - fadeStep;
                if (fade <= 0.0f)
                    fadeState = idle;
                break;
            default:
                break;
        }
        return fade;
    }
};
} // namespace vlk
