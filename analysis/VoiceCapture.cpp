/*
 * Records a dry and a processed signal side by side, decides when enough voice has been heard, and
 * measures a profile of each. The thread calling push writes two mono rings; the worker drains
 * them into one buffer, stops at 10 s of active blocks or when 45 s are full, and then runs the
 * analysis. The write index belongs to push and the read index to the worker, while `armed` gates
 * the pusher. Results are stored before the state announces them and then delivered on the message
 * thread.
 */
#include "VoiceCapture.h"

#include "ProfileExtract.h"
#include "engine/SupportedRates.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace vlk::analysis
{
VoiceCapture::VoiceCapture()
    : juce::Thread ("Velkor Voice Capture")
{
}

// The flag is cleared first so that a callback already queued does nothing when it runs later.
VoiceCapture::~VoiceCapture()
{
    alive->store (false);
    armed.store (false, std::memory_order_release);
    signalThreadShouldExit();
    notify();
    stopThread (4000);
}

void VoiceCapture::releaseBuffer()
{
    captureBuffer.setSize (1, 0); // no work when it is already released
}

// The worker has to stop before the buffer is released, since it writes and analyses that memory.
// A finished result (done or notEnoughVoice) keeps its state; only a take in progress returns to
// idle.
void VoiceCapture::cancel()
{
    armed.store (false, std::memory_order_release);
    if (isThreadRunning())
    {
        signalThreadShouldExit();
        notify();
        stopThread (4000);
    }
    const int s = stateValue.load();
    if (s == listening || s == measuring)
        stateValue.store (idle);
    releaseBuffer();
}

bool VoiceCapture::start (double rate, int startGeneration)
{
    // Runs before the rate is checked, so even a rejected start ends the current take.
    cancel();
    if (! vlk::engine::isSupportedRate (rate))
        return false;

    sampleRate = rate;
    generation = startGeneration;
    try
    {
        if (dryRing.empty())
        {
            // Built aside and swapped in, so a failure leaves the rings as they were.
            std::vector<float> dry ((size_t) fifoSize, 0.0f), wet ((size_t) fifoSize, 0.0f);
            dryRing.swap (dry);
            wetRing.swap (wet);
        }
        captureBuffer.setSize (2, (int) std::ceil (45.0 * sampleRate));
        captureBuffer.clear();
    }
    catch (const std::bad_alloc&)
    {
        // Not enough memory for a take right now: LEARN stays idle, the host keeps running.
        // The rings stay: a push that saw the previous take armed may still be writing them.
        releaseBuffer();
        return false;
    }

    captured = activeBlocks = blockCount = 0;
    blockSum = loudestBlock = 0.0;
    measured = {};
    shortfallValue.store ((int) Shortfall::none);
    overrunCount.store (0);
    // Empties the ring by moving the read side up to the write index. The write index itself is
    // left alone because push owns it.
    fifoRead.store (fifoWrite.load());
    fifoJudged.store (fifoRead.load());
    active.store (0.0f);

    stateValue.store (listening);
    // Released last: a push that sees this flag also sees the allocated rings and the reset
    // indices.
    armed.store (true, std::memory_order_release);
    startThread (juce::Thread::Priority::low);
    notify();
    return true;
}

// Meant for a single calling thread, as the write index is loaded and stored without a lock. Each
// signal needs at least one channel; beyond one, the first two are averaged. When the ring is
// short of space, the tail of the call is dropped and counted.
void VoiceCapture::push (const float* const* dry, int dryChannels, const float* const* wet, int wetChannels,
                         int n) noexcept
{
    if (n <= 0 || ! armed.load (std::memory_order_acquire))
        return;

    const int write = fifoWrite.load (std::memory_order_relaxed);
    int free = fifoRead.load (std::memory_order_acquire) - write;
    if (free <= 0)
        free += fifoSize;
    // One slot stays empty, because equal indices mean an empty ring. With read 5 and write 3, two
    // slots are free and one sample is taken.
    const int toWrite = free < 2 ? 0 : std::min (free - 1, n);

    auto mono = [] (const float* const* ch, int channels, int i)
    { return channels > 1 ? (ch[0][i] + ch[1][i]) * 0.5f : ch[0][i]; };
    int slot = write;
    for (int i = 0; i < toWrite; ++i)
    {
        dryRing[(size_t) slot] = mono (dry, dryChannels, i);
        wetRing[(size_t) slot] = mono (wet, wetChannels, i);
        if (++slot == fifoSize)
            slot = 0;
    }
    // The release store publishes the samples written above; moving it earlier would let the
    // worker read slots not yet filled.
    fifoWrite.store (slot, std::memory_order_release);
    if (toWrite < n)
        overrunCount.fetch_add (n - toWrite, std::memory_order_relaxed);
}

bool VoiceCapture::waitUntilDrained (int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    // Compares with fifoJudged rather than fifoRead, because that index advances only after the
    // worker has tested whether the take is complete. Leaving the listening state also ends the
    // wait with true.
    while (state() == listening &&
           fifoJudged.load (std::memory_order_acquire) != fifoWrite.load (std::memory_order_acquire))
    {
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
            return false;
        notify();
        judged.wait ((int) std::ceil (std::min (left, 10.0)));
    }
    return true;
}

// Moves the available samples into the take and classifies them in 0.1 s blocks (4800 samples at
// 48 kHz). Block sums are members, so a block may span several calls. Only the dry signal is
// judged.
void VoiceCapture::drain()
{
    const int read = fifoRead.load (std::memory_order_relaxed);
    const int write = fifoWrite.load (std::memory_order_acquire);
    int available = write - read;
    if (available < 0)
        available += fifoSize;

    const int blockLength = std::max (1, (int) std::lround (0.1 * sampleRate));
    int room = std::max (0, captureBuffer.getNumSamples() - captured);
    auto* dryOut = captureBuffer.getWritePointer (0);
    auto* wetOut = captureBuffer.getWritePointer (1);

    for (int i = 0, slot = read; i < available && room > 0; ++i, --room)
    {
        const float x = dryRing[(size_t) slot];
        dryOut[captured] = x;
        wetOut[captured] = wetRing[(size_t) slot];
        ++captured;
        if (++slot == fifoSize)
            slot = 0;

        blockSum += (double) x * x;
        if (++blockCount == blockLength)
        {
            const double ms = blockSum / blockCount;
            loudestBlock = std::max (loudestBlock, ms);
            // A block is active when its mean square is above -50 dB and within 30 dB of the
            // loudest block so far. With a loudest block of 0.1 the bar is 0.0001. Earlier blocks
            // are not judged again when the loudest rises.
            if (ms > 0.00001 && ms > 0.001 * loudestBlock)
                ++activeBlocks;
            blockSum = 0.0;
            blockCount = 0;
        }
    }

    // Everything available is consumed; what found no room in the buffer is dropped.
    fifoRead.store ((read + available) % fifoSize, std::memory_order_release);
    active.store ((float) activeBlocks * 0.1f);
}

void VoiceCapture::run()
{
    while (true)
    {
        wait (10);
        if (threadShouldExit())
            return;
        if (armed.load (std::memory_order_acquire))
        {
            drain();
            if (activeBlocks * 0.1 >= 10.0 || captured >= captureBuffer.getNumSamples())
                break;
            // Reached only when the take goes on, so waitUntilDrained cannot report these samples
            // as handled before the stop test.
            fifoJudged.store (fifoRead.load (std::memory_order_relaxed), std::memory_order_release);
            judged.signal();
        }
    }

    armed.store (false, std::memory_order_release);
    // Collects what was pushed between the last drain and the disarming.
    drain();
    // The state changes before the signal so that a woken waiter no longer finds it listening.
    stateValue.store (measuring);
    judged.signal();

    const auto shouldStop = [this] { return threadShouldExit(); };
    Profile voice, heard;
    // Names the stage that would explain a failure: less than 4 s of voice, then no usable
    // profile, then memory.
    auto lacking = Shortfall::voice;
    try
    {
        if (activeBlocks * 0.1 >= 4.0)
        {
            lacking = Shortfall::profile;
            // Refers to the captured channel without copying it, so captureBuffer must stay
            // allocated until both analyses are over.
            juce::AudioBuffer<float> dryTake (captureBuffer.getArrayOfWritePointers(), 1, captured);
            voice = ProfileExtract::analyze (dryTake, sampleRate, Profile::Source::captured, shouldStop);
            if (voice.confidence > 0.0f)
            {
                juce::AudioBuffer<float> heardTake (captureBuffer.getArrayOfWritePointers() + 1, 1, captured);
                heard = ProfileExtract::analyze (heardTake, sampleRate, Profile::Source::captured, shouldStop);
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        // The measurement's working copies did not fit in memory: the take cannot be used.
        voice = heard = Profile {};
        lacking = Shortfall::memory;
    }
    // A stopped take publishes nothing; cancel then turns the measuring state back to idle.
    if (threadShouldExit())
        return;

    measured = voice;
    shortfallValue.store ((int) (voice.confidence > 0.0f ? Shortfall::none : lacking));
    stateValue.store (voice.confidence > 0.0f ? done : notEnoughVoice);
    releaseBuffer();

    // The lambda works on captured copies and never on this object, which may be gone by then. The
    // generation lets the receiver tell which start a result belongs to.
    juce::MessageManager::callAsync (
        [voice, heard, startGeneration = generation, token = alive, callback = onProfiles]
        {
            if (token->load() && callback)
                callback (voice, heard, startGeneration);
        });
}
} // namespace vlk::analysis
