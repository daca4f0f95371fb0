#pragma once

#include "Profile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vlk::analysis
{
// LEARN: the "Velkor Voice Capture" thread records the singer as the host plays (the dry
// input and the output as heard through the chain), stops at ten seconds of voice or 45 s of
// audio, measures both takes and posts the two profiles to the message thread.
// Audio thread: push only (lock-free, single producer). Message thread: start, cancel, the
// posted result, destruction; an offline host's waitUntilDrained. Capture thread: run and drain.
class VoiceCapture : private juce::Thread
{
public:
    enum State : int
    {
        idle = 0,
        listening = 1,
        measuring = 2,
        done = 3,
        notEnoughVoice = 4
    };

    static constexpr int fifoSize = 1048576;

    VoiceCapture();
    ~VoiceCapture() override;

    // Called on the message thread with (voice, heard, the generation the capture started in).
    std::function<void (const Profile&, const Profile&, int)> onProfiles;

    // Arms a new take at the given rate (8 to 384 kHz); false when it cannot start (rate out
    // of range, or the buffers cannot be allocated). `generation` travels with the result.
    bool start (double sampleRate, int generation);
    void cancel();

    // Audio thread: the mean of the dry input and of the processed output, n samples.
    void push (const float* const* dry, int dryChannels, const float* const* wet, int wetChannels, int n) noexcept;

    // For a host that renders offline, on its own thread (never the audio thread, which never
    // waits): wakes the capture thread and waits, at most timeoutMs, until it has drained all
    // that was pushed and judged whether to listen on. True once it has, or when it no longer
    // listens; false at the timeout.
    bool waitUntilDrained (int timeoutMs) const;

    // Why a take ended in notEnoughVoice: under four seconds of active voice, so nothing was
    // measured; a dry take that gave no usable profile (measuredVoice says what it lacks); or
    // a measurement that did not fit in memory. `none` for any other state.
    enum class Shortfall : int
    {
        none,
        voice,
        profile,
        memory
    };

    State state() const noexcept { return (State) stateValue.load(); }
    float activeSeconds() const noexcept { return active.load(); }
    int overruns() const noexcept { return overrunCount.load(); }
    Shortfall shortfall() const noexcept { return (Shortfall) shortfallValue.load(); }
    // The dry take as its measurement gave it, usable or not; the default profile when it was
    // not measured. Read once the state is done or notEnoughVoice, until the next start.
    const Profile& measuredVoice() const noexcept { return measured; }

private:
    std::atomic<int> fifoRead { 0 }, fifoWrite { 0 };
    // fifoRead as of the last drain after which listening went on; `judged` is signalled then,
    // and when listening ends.
    std::atomic<int> fifoJudged { 0 };
    juce::WaitableEvent judged;
    std::vector<float> dryRing, wetRing;
    std::atomic<bool> armed { false };
    std::atomic<int> overrunCount { 0 };
    std::atomic<int> stateValue { idle };
    std::atomic<int> shortfallValue { (int) Shortfall::none };
    std::atomic<float> active { 0.0f };
    Profile measured; // written by the capture thread before it sets the final state
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    double sampleRate = 48000.0;
    int generation = 0;
    juce::AudioBuffer<float> captureBuffer { 1, 0 };
    int captured = 0;
    int activeBlocks = 0;
    int blockCount = 0;
    double blockSum = 0.0;
    double loudestBlock = 0.0;

    void run() override;
    void drain();
    void releaseBuffer();
};
} // namespace vlk::analysis
