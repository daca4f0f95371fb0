#include "SegmentedPitchTrack.h"

#include "engine/PitchTracker.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace vlk::analysis
{
namespace
{
    constexpr int kPollEvery = 4096; // samples between two looks at the stop flag or callback
    constexpr int kOverlap = 32;     // estimates in which a part may meet the one before
    constexpr auto kWaitSlice = std::chrono::milliseconds (10);
} // namespace

struct SegmentedPitchTrack::Part
{
    int first = 0;      // first estimate of its own range
    int end = 0;        // one past its last
    int recordFrom = 0; // first estimate it keeps: its own range and the overlap before it
    bool completed = false;
    std::unique_ptr<engine::PitchTracker> tracker;
    std::vector<Estimate> estimates; // recordFrom .. end - 1
};

SegmentedPitchTrack::SegmentedPitchTrack (const float* samples, size_t count, double sampleRate, int segments)
    : input (samples)
    , length (count)
    , rate (sampleRate)
{
    engine::PitchTracker sizes;
    sizes.prepare (rate, false);
    hopLength = sizes.hop();
    // Estimates before a part's first recorded one that fill its ring with the true samples.
    const int ring = sizes.window() + sizes.maxLag();
    warmUp = (ring + hopLength - 1) / hopLength;

    const auto total = (long long) (length / (size_t) hopLength);
    const auto partCount = (int) std::clamp<long long> (segments, 1, std::max<long long> (total, 1));
    parts.resize ((size_t) partCount);
    for (int k = 0; k < partCount; ++k)
    {
        Part& part = parts[(size_t) k];
        part.first = (int) (total * k / partCount);
        part.end = (int) (total * (k + 1) / partCount);
        part.recordFrom = std::max (0, part.first - (k > 0 ? kOverlap : 0));
    }

    // Part 0 runs on a worker too: the owner has its own work until it calls finish.
    workers.reserve (parts.size());
    for (auto& part : parts)
    {
        {
            const std::lock_guard<std::mutex> guard (doneLock);
            ++running;
        }
        try
        {
            workers.emplace_back (
                [this, &part]
                {
                    try
                    {
                        track (part, {});
                    }
                    catch (const std::bad_alloc&)
                    {
                        // The part stays incomplete: finish tracks it again, where a failure
                        // reaches the caller.
                    }
                    const std::lock_guard<std::mutex> guard (doneLock);
                    --running;
                    doneSignal.notify_all();
                });
        }
        catch (const std::system_error&)
        {
            const std::lock_guard<std::mutex> guard (doneLock);
            --running;
        }
    }
}

SegmentedPitchTrack::~SegmentedPitchTrack()
{
    stopAndJoin();
}

void SegmentedPitchTrack::stopAndJoin()
{
    stopRequested.store (true, std::memory_order_relaxed);
    for (auto& worker : workers)
        if (worker.joinable())
            worker.join();
}

void SegmentedPitchTrack::track (Part& part, const Cancel& cancel)
{
    part.completed = false;
    part.estimates.clear();
    part.estimates.reserve ((size_t) (part.end - part.recordFrom));
    part.tracker = std::make_unique<engine::PitchTracker>();
    part.tracker->prepare (rate, false);

    // Starting on a hop boundary keeps the estimates on the same samples as one tracker's.
    const size_t start = (size_t) std::max (0, part.recordFrom - warmUp) * (size_t) hopLength;
    const size_t stop = (size_t) part.end * (size_t) hopLength;
    for (size_t i = start; i < stop; ++i)
    {
        if ((i - start) % kPollEvery == 0 && (stopRequested.load (std::memory_order_relaxed) || (cancel && cancel())))
            return;
        if (part.tracker->push (input[i]) && (int) (i / (size_t) hopLength) >= part.recordFrom)
            part.estimates.push_back ({ part.tracker->f0Hz(), part.tracker->aperiodicity(), part.tracker->voiced() });
    }
    part.completed = true;
}

std::optional<std::vector<SegmentedPitchTrack::Estimate>> SegmentedPitchTrack::finish (const Cancel& cancel)
{
    // A stop is final: the workers see the flag and the destructor joins them.
    const auto cancelled = [&]
    {
        if (! stopRequested.load (std::memory_order_relaxed) && cancel && cancel())
            stopRequested.store (true, std::memory_order_relaxed);
        return stopRequested.load (std::memory_order_relaxed);
    };

    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock (doneLock);
            if (doneSignal.wait_for (lock, kWaitSlice, [this] { return running == 0; }))
                break;
        }
        if (cancelled())
            return std::nullopt;
    }
    for (auto& worker : workers)
        worker.join();
    workers.clear();

    // Parts whose thread never started or failed are tracked here.
    for (auto& part : parts)
        if (! part.completed)
        {
            track (part, cancel);
            if (! part.completed)
                return std::nullopt;
        }

    std::vector<Estimate> out (parts[0].estimates);
    out.reserve ((size_t) parts.back().end);
    engine::PitchTracker* current = parts[0].tracker.get();
    for (size_t k = 1; k < parts.size(); ++k)
    {
        Part& part = parts[k];
        const auto recorded = [&part] (int j) { return part.estimates[(size_t) (j - part.recordFrom)]; };
        const auto adoptFrom = [&] (int j)
        {
            out.insert (out.end(), part.estimates.begin() + (j - part.recordFrom), part.estimates.end());
            current = part.tracker.get();
        };

        bool met = false;
        for (int j = part.recordFrom; j < part.first && ! met; ++j)
            met = out[(size_t) j] == recorded (j);
        if (met)
        {
            adoptFrom (part.first);
            continue;
        }

        // No agreement yet: the true tracker carries on until the part's estimates match.
        for (int j = part.first; j < part.end; ++j)
        {
            for (size_t i = (size_t) j * (size_t) hopLength, end = i + (size_t) hopLength; i < end; ++i)
            {
                if (i % kPollEvery == 0 && cancelled())
                    return std::nullopt;
                current->push (input[i]);
            }
            const Estimate e { current->f0Hz(), current->aperiodicity(), current->voiced() };
            out.push_back (e);
            ++carried;
            if (e == recorded (j))
            {
                adoptFrom (j + 1);
                break;
            }
        }
    }
    return out;
}
} // namespace vlk::analysis
