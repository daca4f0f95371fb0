#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vlk::engine
{
class PitchTracker;
}

namespace vlk::analysis
{
// The engine's pitch tracker run over a whole signal, in segments on worker threads, with the
// result of one tracker pushed every sample from the start.
//
// A tracker's state between estimates is its ring of recent samples and the period of its
// last estimate (the octave guard's reference). Each segment's tracker starts a ring's length
// early, so its frames are the true ones, and a little more, so that its estimates overlap
// the previous segment's. From the first overlapping estimate on which the two agree, their
// states are equal and the later segment's estimates are the true ones. When they never agree
// (a guard holding each on its own octave), the true tracker simply carries on through the
// segment on the owner's thread.
//
// Threads: the owner constructs (starting the workers), calls finish once and destroys; the
// workers only track their own segment and watch a stop flag. The samples must outlive it.
class SegmentedPitchTrack
{
public:
    struct Estimate
    {
        float f0Hz = 0.0f; // 0 when unvoiced
        float aperiodicity = 1.0f;
        bool voiced = false;

        bool operator== (const Estimate& other) const noexcept
        {
            return f0Hz == other.f0Hz && aperiodicity == other.aperiodicity && voiced == other.voiced;
        }
    };

    using Cancel = std::function<bool()>;

    // Starts tracking `count` samples at `sampleRate` in `segments` parts (at least one, at most
    // one per estimate). A part whose thread cannot be started is tracked by finish instead.
    SegmentedPitchTrack (const float* samples, size_t count, double sampleRate, int segments);

    // Stops the workers at their next check (every 4096 samples) and joins them.
    ~SegmentedPitchTrack();

    SegmentedPitchTrack (const SegmentedPitchTrack&) = delete;
    SegmentedPitchTrack& operator= (const SegmentedPitchTrack&) = delete;

    // Samples between estimates.
    int hop() const noexcept { return hopLength; }

    // Estimates that finish tracked on the owner's thread because a part never agreed with the
    // one before it; 0 in the usual case.
    int carriedOn() const noexcept { return carried; }

    // Waits for the workers and joins their parts: one estimate per hop, in order. Asks
    // `cancel` (on this thread) every 4096 samples of its own work and every 10 ms of waiting;
    // empty when it said stop.
    std::optional<std::vector<Estimate>> finish (const Cancel& cancel);

private:
    struct Part;

    const float* input;
    size_t length;
    double rate;
    int hopLength = 0;
    int warmUp = 0; // estimates a part starts before its own range, besides the overlap
    std::vector<Part> parts;
    std::vector<std::thread> workers;
    std::mutex doneLock;
    std::condition_variable doneSignal;
    int running = 0;
    int carried = 0;
    std::atomic<bool> stopRequested { false };

    void track (Part& part, const Cancel& cancel);
    void stopAndJoin();
};
} // namespace vlk::analysis
