/*
 * Carries trace points and readouts from the audio thread to the editor without locks.
 * TraceWriter::write reduces a block's state to values scaled by the wet share, counts samples
 * until points are due, puts those into the ring and then stores the latest-value readouts.
 * TraceFeed::read empties the ring from the other side. The two meet only in the indices: each
 * side stores its own with release and loads the other's with acquire.
 */
#include "TraceFeed.h"

#include <algorithm>
#include <cmath>

namespace vlk::ui
{
int TraceFeed::readyPoints() const noexcept
{
    // The acquire pairs with the release store in TraceWriter::write, so the points counted here
    // are completely written. A negative difference means the writer has wrapped: write 5 and read
    // 2040 give -2035 + 2048 = 13 points.
    const int ready = writeIndex.load (std::memory_order_acquire) - readIndex.load (std::memory_order_relaxed);
    return ready < 0 ? ready + capacity : ready;
}

int TraceFeed::read (Point* out, int maxPoints) noexcept
{
    int index = readIndex.load (std::memory_order_relaxed);
    const int count = std::clamp (maxPoints, 0, readyPoints());
    for (int i = 0; i < count; ++i)
    {
        out[i] = points[(size_t) index];
        index = (index + 1) % capacity;
    }
    // Stored after the copying, because this hands the slots back to the writer, which may
    // overwrite them at once.
    readIndex.store (index, std::memory_order_release);
    return count;
}

void TraceWriter::prepare (double sampleRate) noexcept
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    hop = std::max (1, (int) std::lround (0.01 * rate));
    // Taken from the rounded hop, so it states the true rate: 22050 Hz gives a hop of 221 and
    // about 99.8 points per second.
    pointsPerSecond = (float) (rate / hop);
    accumulator = 0;
    compGrMin = deEssGrMin = 0.0f;
    prevPitch = prevCorrected = 0.0f;
    prevVoiced = false;
}

void TraceWriter::write (TraceFeed& feed, const BlockState& s, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const float wet = s.wetShare;
    const float cents = s.correctionSemitones * 100.0f * wet;
    const float fet = s.c1On ? s.compGainChangeDb[0] * wet : 0.0f;
    const float opto = s.c2On ? s.compGainChangeDb[1] * wet : 0.0f;
    const float compGr = fet + opto;
    // The logarithm of 0 is minus infinity, so a closed gain reads as the -60 dB floor before the
    // wet share scales it.
    const float deEss = (s.deEssGain > 0.0f ? std::max (20.0f * std::log10 (s.deEssGain), -60.0f) : -60.0f) * wet;
    const bool voiced = s.detectedHz > 0.0f && s.detectedVoiced;

    float colour = 0.0f;
    if (s.satOn)
    {
        const float level =
            s.outputPower > 0.0f ? std::max (20.0f * std::log10 (std::sqrt (s.outputPower)), -100.0f) : -100.0f;
        // Output level from -50 to -20 dB maps to 0..1, so -35 dB gives half of the drive.
        colour = std::clamp ((level + 50.0f) / 30.0f, 0.0f, 1.0f) * s.satDrive * wet;
    }

    std::array<float, 6> harsh {};
    float harshMin = 0.0f;
    if (s.dhOn)
        for (size_t b = 0; b < harsh.size(); ++b)
        {
            harsh[b] = s.harshCutDb[b] * wet;
            harshMin = std::min (harshMin, s.harshCutDb[b]);
        }
    harshMin *= wet;

    // The minima are kept across blocks until a point is due, so a short dip between two points
    // still shows.
    compGrMin = std::min (compGrMin, compGr);
    deEssGrMin = std::min (deEssGrMin, deEss);

    accumulator += numSamples;
    // With a hop of 480, a block of 512 gives one point and carries 32 samples over; a block of
    // 2048 gives four and carries 128.
    const int k = std::min (accumulator / hop, TraceFeed::capacity);
    accumulator %= hop;

    if (k > 0)
    {
        float m = 0.0f, c = 0.0f;
        if (voiced)
        {
            m = 12.0f * std::log2 (s.detectedHz / 440.0f) + 69.0f;
            c = m + cents / 100.0f;
        }
        // Without a voiced start the previous pitch is 0, and a line drawn from there would sweep
        // up through notes that were not sung.
        const bool interpolate = voiced && prevVoiced;
        const auto doublerOn = (std::uint8_t) (s.dblOn && wet >= 0.5f ? 1 : 0);

        int write = feed.writeIndex.load (std::memory_order_relaxed);
        for (int j = 1; j <= k; ++j)
        {
            // Equal indices mean an empty ring, so one slot stays unused to tell full from empty:
            // at most 2047 points wait.
            int free = feed.readIndex.load (std::memory_order_acquire) - write;
            if (free <= 0)
                free += TraceFeed::capacity;
            if (free <= 1)
                break; // full: drop the rest rather than wait

            const float w = (float) j / (float) k;
            auto& p = feed.points[(size_t) write];
            p.pitchMidi = interpolate ? prevPitch + w * (m - prevPitch) : m;
            p.correctedMidi = interpolate ? prevCorrected + w * (c - prevCorrected) : c;
            p.compGrDb = std::min (compGrMin, 0.0f);
            p.deEssGrDb = std::min (deEssGrMin, 0.0f);
            p.voiced = voiced ? 1 : 0;
            p.doublerOn = doublerOn;
            write = (write + 1) % TraceFeed::capacity;
            // Published point by point, after the fields are filled, so the reader does not see a
            // half-written one.
            feed.writeIndex.store (write, std::memory_order_release);
        }

        prevPitch = m;
        prevCorrected = c;
        prevVoiced = voiced;
        compGrMin = deEssGrMin = 0.0f;
    }

    constexpr auto relaxed = std::memory_order_relaxed;
    feed.pitchHz.store (s.detectedHz, relaxed);
    feed.cents.store (cents, relaxed);
    feed.lufs.store (s.outputLufs, relaxed);
    feed.riderDb.store (s.riderGainDb * wet, relaxed);
    feed.compGrDb.store (compGr, relaxed);
    feed.deEssDb.store (deEss, relaxed);
    // A gain's neutral value is 1, not 0, so the share scales the distance from 1: gain 0.5 at
    // half wet shows 0.75.
    feed.gateGain.store (1.0f + (s.gateGain - 1.0f) * wet, relaxed);
    feed.breathGain.store (1.0f + (s.breathGain - 1.0f) * wet, relaxed);
    feed.voiced.store (voiced ? 1 : 0, relaxed);
    feed.pointsPerSecond.store (pointsPerSecond, relaxed);
    feed.doubleWet.store (s.doubleWetLevel * wet, relaxed);
    feed.spaceWet.store (s.spaceWetLevel * wet, relaxed);
    feed.colour.store (colour, relaxed);
    feed.deHarshMinDb.store (harshMin, relaxed);
    feed.fetGrDb.store (fet, relaxed);
    feed.optoGrDb.store (opto, relaxed);
    for (size_t b = 0; b < harsh.size(); ++b)
        feed.deHarshDb[b].store (harsh[b], relaxed);
}
} // namespace vlk::ui
