/*
 * Measures reference files one at a time on a background thread. A request goes into a single slot
 * guarded by a spin lock; the loop takes it, reads the file, isolates the voice if it counts as a
 * mix, extracts the profile and posts the result to the message thread. The pending flag also
 * cancels: a newer request makes the running measurement give up.
 */
#include "AnalysisEngine.h"

#include "ProfileExtract.h"
#include "ReferenceReader.h"
#include "RivudIsolate.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace vlk::analysis
{
AnalysisEngine::AnalysisEngine()
    : juce::Thread ("Velkor Analysis")
{
}

AnalysisEngine::~AnalysisEngine()
{
    stop();
}

void AnalysisEngine::stop()
{
    // Cleared before the thread ends, so results already queued on the message thread find it
    // false and skip the callback.
    alive->store (false);
    stopThread (4000);
}

int AnalysisEngine::requestReference (std::atomic<int>& requestCounter, const std::atomic<int>& generation,
                                      const juce::File& file, bool isMix)
{
    const int id = ++requestCounter;
    const int gen = generation.load();
    if (! alive->load())
        return id;

    {
        const juce::SpinLock::ScopedLockType lock (requestLock);
        // Both halves go through uint32 so that a negative number cannot spill into the other
        // half. Generation 2 with id 5 packs to 0x0000000200000005.
        request = { file, isMix, (std::uint64_t) (std::uint32_t) gen << 32 | (std::uint32_t) id };
        pending.store (true);
    }
    startThread (juce::Thread::Priority::normal);
    notify();
    return id;
}

float AnalysisEngine::gapShare (const juce::AudioBuffer<float>& audio, int n, double sr)
{
    // Less than a second gives 0, which treatAsMix takes for a mix.
    if (sr <= 0.0 || n < (int) sr || audio.getNumChannels() < 1)
        return 0.0f;

    const int length = (int) std::lround (0.1 * sr);
    const float* left = audio.getReadPointer (0);
    const float* right = audio.getReadPointer (audio.getNumChannels() > 1 ? 1 : 0);
    std::vector<double> blocks;
    for (int start = 0; start + length <= n; start += length)
    {
        double sum = 0.0;
        for (int i = start; i < start + length; ++i)
        {
            const double mid = ((double) left[i] + right[i]) * 0.5;
            sum += mid * mid;
        }
        blocks.push_back (sum / length);
    }
    if (blocks.size() < 10)
        return 0.0f;

    auto sorted = blocks;
    std::sort (sorted.begin(), sorted.end());
    double loud = 0.0;
    // The reference is the mean of the louder half: with 11 blocks, the 6 from index 5 on.
    for (size_t i = sorted.size() / 2; i < sorted.size(); ++i)
        loud += sorted[i];
    loud /= (double) (sorted.size() - sorted.size() / 2);

    // A gap lies more than 30 dB below that mean. The strict comparison leaves a fully silent file
    // without gaps.
    const auto gaps = std::count_if (blocks.begin(), blocks.end(), [loud] (double b) { return b < 0.001 * loud; });
    return (float) gaps / (float) blocks.size();
}

AnalysisEngine::Result AnalysisEngine::measure (const Request& r)
{
    Result result;
    result.requestId = (int) (std::uint32_t) (r.tag & 0xffffffffu);
    result.generation = (int) (std::uint32_t) (r.tag >> 32);

    const auto cancel = [this] { return threadShouldExit() || pending.load(); };
    try
    {
        auto audio = ReferenceReader::read (r.file, cancel);
        if (audio.outcome != ReferenceReader::Outcome::read)
        {
            result.status =
                audio.outcome == ReferenceReader::Outcome::cancelled ? Status::cancelled : Status::unreadable;
            return result;
        }

        const int n = audio.buffer.getNumSamples();
        const double sr = audio.sampleRate;
        if (treatAsMix (gapShare (audio.buffer, n, sr), r.isMix))
        {
            RivudIsolate::process (audio.buffer, sr, cancel);
            // After a cancel the profile keeps confidence 0, so the status below becomes
            // cancelled.
            if (! cancel())
                result.profile = ProfileExtract::analyze (audio.buffer, sr, Profile::Source::mixIsolated, cancel);
        }
        else
        {
            result.profile = ProfileExtract::analyze (audio.buffer, sr, Profile::Source::acapella, cancel);
        }

        // This equals the 30 blocks of 100 ms that ProfileExtract needs: 132300 samples at 44.1
        // kHz.
        const int minimum = sr > 0.0 ? 30 * (int) std::lround (0.1 * sr) : 0;
        if (result.profile.confidence > 0.0f)
            result.status = Status::ok;
        else if (cancel())
            result.status = Status::cancelled;
        else
            result.status = n < minimum ? Status::tooShort : Status::noVoice;
    }
    catch (const std::bad_alloc&)
    {
        // The measurement's working copies did not fit in memory: the file cannot be used, and
        // the host goes on.
        result.profile = {};
        result.status = cancel() ? Status::cancelled : Status::unreadable;
    }
    return result;
}

void AnalysisEngine::run()
{
    while (! threadShouldExit())
    {
        Request taken;
        bool hasRequest = false;
        {
            const juce::SpinLock::ScopedLockType lock (requestLock);
            // Flag and slot are taken under one lock, and clearing the flag lets the new
            // measurement start uncancelled.
            hasRequest = pending.exchange (false);
            if (hasRequest)
                taken = std::exchange (request, Request {});
        }
        if (! hasRequest)
        {
            wait (500);
            continue;
        }

        auto result = measure (taken);
        if (result.status != Status::cancelled && ! threadShouldExit())
            post (std::move (result));
    }
}

void AnalysisEngine::post (Result result)
{
    // The closure owns copies of the token and the callback and never touches the engine, which
    // may be gone when it runs.
    juce::MessageManager::callAsync (
        [result = std::move (result), token = alive, callback = onResult]
        {
            if (token->load() && callback)
                callback (result);
        });
}
} // namespace vlk::analysis
