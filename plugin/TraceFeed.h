#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace vlk::ui
{
// What the audio thread shows the editor: latest-value readouts and a ring of trace points.
// Producer: the audio thread, once per block. Consumer: the editor's frame loop. Readouts are
// single 32-bit atomics (two may come from different blocks); the ring is single-producer,
// single-consumer, with writeIndex stored only by the producer and readIndex only by the consumer.
struct TraceFeed
{
    struct Point
    {
        float pitchMidi = 0.0f;     // 69 = 440 Hz; 0 when unvoiced
        float correctedMidi = 0.0f; // pitchMidi + correction
        float compGrDb = 0.0f;      // lowest compressor gain change since the previous point, <= 0
        float deEssGrDb = 0.0f;     // lowest de-esser gain change since the previous point, <= 0
        std::uint8_t voiced = 0;
        std::uint8_t doublerOn = 0;
    };
    static_assert (sizeof (Point) == 20, "trace points are 20 bytes");

    static constexpr int capacity = 2048;

    std::atomic<float> pitchHz { 0.0f };
    std::atomic<float> cents { 0.0f };
    std::atomic<float> lufs { -100.0f };
    std::atomic<float> riderDb { 0.0f };
    std::atomic<float> compGrDb { 0.0f };
    std::atomic<float> deEssDb { 0.0f };
    std::atomic<float> gateGain { 1.0f };
    std::atomic<float> breathGain { 1.0f };
    std::atomic<std::int32_t> voiced { 0 };
    std::atomic<float> pointsPerSecond { 100.0f };
    std::atomic<float> doubleWet { 0.0f };
    std::atomic<float> spaceWet { 0.0f };
    std::atomic<float> colour { 0.0f };
    std::atomic<float> deHarshMinDb { 0.0f };
    std::atomic<float> fetGrDb { 0.0f };
    std::atomic<float> optoGrDb { 0.0f };
    std::array<std::atomic<float>, 6> deHarshDb {};

    std::atomic<std::int32_t> readIndex { 0 };
    std::atomic<std::int32_t> writeIndex { 0 };
    std::array<Point, capacity> points {};

    // Consumer side: copies up to maxPoints ready points into out and advances the read index;
    // returns how many (0 when maxPoints is 0 or less).
    int read (Point* out, int maxPoints) noexcept;
    int readyPoints() const noexcept;
};

// The trace point as the window names it: the screen keeps its history in this layout.
using TracePoint = TraceFeed::Point;

// The audio thread's side of the feed: turns the chain's readouts into the feed's readouts
// and produces about 100 points per second whatever the block size.
class TraceWriter
{
public:
    // The chain's state at the end of a block, as the processor gathers it.
    struct BlockState
    {
        float detectedHz = 0.0f;
        bool detectedVoiced = false;
        float correctionSemitones = 0.0f;
        float outputLufs = -100.0f;
        float riderGainDb = 0.0f;
        std::array<float, 2> compGainChangeDb {};
        float deEssGain = 1.0f;
        float gateGain = 1.0f, breathGain = 1.0f;
        float doubleWetLevel = 0.0f, spaceWetLevel = 0.0f;
        float outputPower = 0.0f;
        std::array<float, 6> harshCutDb {};
        float wetShare = 1.0f;
        // Raw parameter switches and drive, not the macro-scaled stage values.
        bool satOn = false, dhOn = false, c1On = false, c2On = false, dblOn = false;
        float satDrive = 0.0f;
    };

    void prepare (double sampleRate) noexcept;
    void write (TraceFeed& feed, const BlockState& s, int numSamples) noexcept;

private:
    int hop = 480;
    float pointsPerSecond = 100.0f;
    int accumulator = 0;
    float compGrMin = 0.0f, deEssGrMin = 0.0f;
    float prevPitch = 0.0f, prevCorrected = 0.0f;
    bool prevVoiced = false;
};
} // namespace vlk::ui
