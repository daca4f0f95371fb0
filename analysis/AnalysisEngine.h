#pragma once

#include "Profile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class VelkorAudioProcessor;

namespace vlk::analysis
{
// The "Velkor Analysis" thread: measures a reference file as a target profile, away from the
// message and audio threads. Message thread: requestReference, destruction; results arrive
// there through onResult. Analysis thread: run (read, isolate a mix, extract).
class AnalysisEngine : private juce::Thread
{
public:
    enum class Status : int
    {
        ok = 0,
        unreadable = 1,
        tooShort = 2,
        noVoice = 3,
        cancelled = 4 // never posted
    };

    struct Result
    {
        Profile profile;
        bool isReference = true;
        Status status = Status::unreadable;
        int requestId = 0;
        int generation = 0;
    };

    // A request as the thread takes it: the editor guesses from the name whether it is a mix.
    struct Request
    {
        juce::File file;
        bool isMix = false;
        std::uint64_t tag = 0; // generation in the upper 32 bits, request id in the lower
    };

    AnalysisEngine();
    ~AnalysisEngine() override;

    // Stops delivering results and ends the thread (at most 4 s); the owner calls this first
    // when it is destroyed.
    void stop();

    // Set once by the processor before any request; called on the message thread.
    std::function<void (const Result&)> onResult;

    // Queues a file (replacing a request not yet taken and cancelling a running measurement)
    // and returns its request id.
    int requestReference (std::atomic<int>& requestCounter, const std::atomic<int>& generation, const juce::File& file,
                          bool isMix);

    // The measurement of a read buffer, shared with the tests: the gap share decides whether
    // a file is an acapella (pauses between phrases) or a mix.
    static float gapShare (const juce::AudioBuffer<float>& audio, int numSamples, double sampleRate);
    static bool treatAsMix (float gapShare, bool guessedMix) noexcept
    {
        return gapShare < 0.04f || (gapShare <= 0.12f && guessedMix);
    }

private:
    Request request;
    juce::SpinLock requestLock;
    std::atomic<bool> pending { false };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    void run() override;
    Result measure (const Request& r);
    void post (Result result);
};
} // namespace vlk::analysis
