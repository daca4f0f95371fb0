// The trace feed: readouts scaled by the wet share, about 100 points per second whatever the
// block size, a ring that drops rather than waits, and a consumer on another thread.
#include "plugin/TraceFeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using vlk::ui::TraceFeed;
using vlk::ui::TraceWriter;

namespace
{
TraceWriter::BlockState voicedAt (float hz)
{
    TraceWriter::BlockState s;
    s.detectedHz = hz;
    s.detectedVoiced = true;
    return s;
}

// Empties the ring in a single read: the buffer takes capacity points, then shrinks to the number
// read returned. Points come out oldest first, so back() is the newest one kept.
std::vector<TraceFeed::Point> drain (TraceFeed& feed)
{
    std::vector<TraceFeed::Point> points (TraceFeed::capacity);
    points.resize ((size_t) feed.read (points.data(), TraceFeed::capacity));
    return points;
}
} // namespace

TEST (TraceFeed, HopGivesAHundredPointsPerSecondWhateverTheBlockSize)
{
    for (int block : { 1, 64, 480, 512, 4800 })
    {
        auto feed = std::make_unique<TraceFeed>();
        TraceWriter writer;
        // One writer serves the whole second, because it has to carry samples left over between
        // calls. At 48 kHz a point is due every 480 samples: blocks of 64 need seven and a half
        // calls for each, while a block of 4800 yields ten at once.
        writer.prepare (48000.0);
        // The last block is trimmed so that exactly 48000 samples are written. With 512, 93 full
        // blocks make 47616 and the last one is 384.
        for (int done = 0; done < 48000; done += block)
            writer.write (*feed, voicedAt (440.0f), std::min (block, 48000 - done));
        EXPECT_EQ (feed->readyPoints(), 100) << "block " << block;
        EXPECT_FLOAT_EQ (feed->pointsPerSecond.load(), 100.0f);
    }
}

TEST (TraceFeed, ALargeBlockInterpolatesFromThePreviousVoicedPitchButNotFromSilence)
{
    auto feed = std::make_unique<TraceFeed>();
    TraceWriter writer;
    writer.prepare (48000.0);

    // 480 samples give one point and each 4800 gives ten, hence the 21 points expected below.
    writer.write (*feed, {}, 480);                 // unvoiced: pitch 0
    writer.write (*feed, voicedAt (440.0f), 4800); // starts at its own pitch
    writer.write (*feed, voicedAt (880.0f), 4800); // glides 69 -> 81 over ten points
    const auto points = drain (*feed);
    ASSERT_EQ (points.size(), 21u);
    EXPECT_EQ (points[0].pitchMidi, 0.0f);
    EXPECT_EQ (points[0].voiced, 0);
    // A glide from the unvoiced pitch of 0 would put 6.9 in the first of these points; all ten
    // must already be at 69.
    for (int i = 1; i <= 10; ++i)
        EXPECT_FLOAT_EQ (points[(size_t) i].pitchMidi, 69.0f);
    // The glide reaches its target on the block's last point: 12 semitones over ten steps puts j =
    // 1 at 70.2 and j = 10 at 81.
    for (int j = 1; j <= 10; ++j)
        EXPECT_NEAR (points[(size_t) (10 + j)].pitchMidi, 69.0f + 12.0f * (float) j / 10.0f, 1e-4f);
}

TEST (TraceFeed, RingHoldsAtMost2047PointsAndThenDropsNewOnes)
{
    auto feed = std::make_unique<TraceFeed>();
    TraceWriter writer;
    writer.prepare (48000.0);
    // Each write yields one point with its own pitch, so the pitch tells which write a point came
    // from. Of the 3000, the last 953 find the ring full.
    for (int i = 0; i < 3000; ++i)
        writer.write (*feed, voicedAt (200.0f + (float) i), 480);
    EXPECT_EQ (feed->readyPoints(), 2047);
    TraceFeed::Point none[1];
    EXPECT_EQ (feed->read (none, 0), 0);
    EXPECT_EQ (feed->read (none, -5), 0); // a bad count takes nothing
    EXPECT_EQ (feed->readyPoints(), 2047);
    const auto points = drain (*feed);
    // The newest point kept is write 2046, at 2246 Hz or about MIDI 97.2. Had the ring overwritten
    // its oldest points, this would be write 2999 at 3199 Hz.
    EXPECT_NEAR (points.back().pitchMidi, 12.0f * std::log2 ((200.0f + 2046.0f) / 440.0f) + 69.0f, 1e-3f);
    // Draining makes room again, so a full ring loses points only until the reader catches up.
    writer.write (*feed, voicedAt (440.0f), 480);
    EXPECT_EQ (feed->readyPoints(), 1);
}

TEST (TraceFeed, ReadoutsSinkToIdleAsTheDrySignalTakesOver)
{
    TraceWriter::BlockState s = voicedAt (220.0f);
    s.correctionSemitones = 0.3f;
    s.outputLufs = -18.0f;
    s.riderGainDb = 4.0f;
    s.compGainChangeDb = { -3.0f, -2.0f };
    s.deEssGain = 0.0f;
    s.gateGain = 0.5f;
    s.breathGain = 0.25f;
    s.doubleWetLevel = s.spaceWetLevel = 0.2f;
    s.harshCutDb = { -1, -2, -3, 0, 0, 0 };
    s.satOn = s.dhOn = s.c1On = s.c2On = true;
    s.satDrive = 0.5f;
    s.outputPower = 0.01f;

    struct Case
    {
        float wet;
        float cents, rider, comp, deEss, gate, breath, colour, harshMin;
    };
    // Fully wet, 0.3 semitones read as 30 cents, the two compressor changes add up to -5 dB, a
    // de-esser gain of 0 is held at -60 dB, and the deepest of the six harshness cuts is shown.
    // Fully dry, dB values, cents and colour go to 0 but the gate and breath gains go to 1, since
    // those are linear gains.
    for (const auto& c : { Case { 1.0f, 30.0f, 4.0f, -5.0f, -60.0f, 0.5f, 0.25f, 0.5f, -3.0f },
                           Case { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f } })
    {
        auto feed = std::make_unique<TraceFeed>();
        TraceWriter writer;
        writer.prepare (48000.0);
        s.wetShare = c.wet;
        writer.write (*feed, s, 480);
        // Pitch and loudness are expected unchanged in both cases: the wet share does not scale
        // them.
        EXPECT_FLOAT_EQ (feed->pitchHz.load(), 220.0f);
        EXPECT_FLOAT_EQ (feed->lufs.load(), -18.0f);
        EXPECT_NEAR (feed->cents.load(), c.cents, 1e-4f);
        EXPECT_FLOAT_EQ (feed->riderDb.load(), c.rider);
        EXPECT_FLOAT_EQ (feed->compGrDb.load(), c.comp);
        EXPECT_FLOAT_EQ (feed->deEssDb.load(), c.deEss);
        EXPECT_FLOAT_EQ (feed->gateGain.load(), c.gate);
        EXPECT_FLOAT_EQ (feed->breathGain.load(), c.breath);
        EXPECT_NEAR (feed->colour.load(), c.colour, 1e-5f); // -20 dB output: (L + 50) / 30 = 1
        EXPECT_FLOAT_EQ (feed->deHarshMinDb.load(), c.harshMin);
        const auto points = drain (*feed);
        ASSERT_EQ (points.size(), 1u);
        EXPECT_LE (points[0].compGrDb, 0.0f);
        EXPECT_LE (points[0].deEssGrDb, 0.0f);
    }
}

TEST (TraceFeed, AReaderOnAnotherThreadSeesWholePoints)
{
    auto feed = std::make_unique<TraceFeed>();
    std::atomic<bool> done { false };
    std::thread producer (
        [&]
        {
            TraceWriter writer;
            writer.prepare (48000.0);
            for (int i = 0; i < 20000; ++i)
            {
                // The pitch changes with every write but the correction is always 0.5, so an
                // intact point has its two pitches 0.5 apart. Mixing fields of two neighbouring
                // writes would show: even 1098 and 1099 Hz differ by about 0.016 semitones, well
                // over the 0.001 allowed.
                TraceWriter::BlockState s = voicedAt (100.0f + (float) (i % 1000));
                s.correctionSemitones = 0.5f;
                writer.write (*feed, s, 480);
            }
            done = true;
        });

    std::vector<TraceFeed::Point> buffer (256);
    int seen = 0;
    // done is set after the last write and tested first, so once it is true an empty ring stays
    // empty. Testing done alone could leave the final points unread.
    while (! done.load() || feed->readyPoints() > 0)
    {
        const int n = feed->read (buffer.data(), 256);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR (buffer[(size_t) i].correctedMidi - buffer[(size_t) i].pitchMidi, 0.5f, 1e-3f);
            ASSERT_EQ (buffer[(size_t) i].voiced, 1);
        }
        seen += n;
    }
    producer.join();
    // Only a non-zero count is required: the producer never waits, so how many of the 20000 points
    // are dropped depends on thread timing.
    EXPECT_GT (seen, 0);
}
