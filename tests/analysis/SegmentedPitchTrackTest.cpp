// Pitch tracking in parallel segments gives exactly the estimates of one tracker.
#include "analysis/SegmentedPitchTrack.h"
#include "engine/PitchTracker.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vlk::test;
using vlk::analysis::SegmentedPitchTrack;

namespace
{
constexpr double kRate = 48000.0;

std::vector<SegmentedPitchTrack::Estimate> oneTracker (const Signal& s, double rate)
{
    vlk::engine::PitchTracker tracker;
    tracker.prepare (rate, false);
    std::vector<SegmentedPitchTrack::Estimate> out;
    for (const float x : s)
        if (tracker.push (x))
            out.push_back ({ tracker.f0Hz(), tracker.aperiodicity(), tracker.voiced() });
    return out;
}

// Sung notes a third apart with gaps, hiss between some of them.
Signal phrase (double rate)
{
    Signal out;
    const double notes[] { 196.0, 247.0, 294.0, 220.0, 330.0, 165.0 };
    int k = 0;
    for (const double hz : notes)
    {
        VowelSpec spec;
        spec.f0Hz = hz;
        const Signal note = sungVowel (spec, rate, (int) (0.7 * rate));
        const Signal gap = k++ % 2 == 0 ? silence ((int) (0.2 * rate)) : whiteNoise ((int) (0.15 * rate), 0.05f, 9);
        out.insert (out.end(), note.begin(), note.end());
        out.insert (out.end(), gap.begin(), gap.end());
    }
    return out;
}

// 220 Hz with a 110 Hz undertone fading from strong to weak. One tracker locks onto 110 Hz
// while the undertone is strong and its octave guard keeps it there; a tracker that starts
// late finds 220 Hz and keeps that.
Signal fadingUndertone (double rate, double seconds)
{
    Signal s ((size_t) (seconds * rate));
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double t = (double) i / rate;
        s[i] = (float) (0.3 * std::sin (6.283185307179586 * 220.0 * t) +
                        0.3 * std::max (0.1, 0.6 - 0.25 * t) * std::sin (6.283185307179586 * 110.0 * t));
    }
    return s;
}
} // namespace

TEST (SegmentedPitchTrack, EqualsOneTrackerForAnySplit)
{
    // The last split gives parts shorter than the overlap, or (for 3000 samples) one part
    // per estimate.
    const Signal sung = phrase (kRate);
    const struct
    {
        const char* name;
        Signal signal;
        double rate;
    } cases[] { { "phrase at 48 kHz", sung, kRate },
                { "phrase at 44.1 kHz", phrase (44100.0), 44100.0 },
                { "short phrase", Signal (sung.begin(), sung.begin() + 3000), kRate } };
    for (const auto& c : cases)
    {
        const auto expected = oneTracker (c.signal, c.rate);
        for (const int segments : { 1, 2, 3, 7, 60 })
        {
            SCOPED_TRACE (testing::Message() << c.name << ", " << segments << " segments");
            SegmentedPitchTrack track (c.signal.data(), c.signal.size(), c.rate, segments);
            const auto got = track.finish ({});
            ASSERT_TRUE (got.has_value());
            EXPECT_TRUE (*got == expected);
            EXPECT_EQ (got->size(), c.signal.size() / (size_t) track.hop());
            EXPECT_EQ (track.carriedOn(), 0);
        }
    }
}

TEST (SegmentedPitchTrack, CarriesOnWhereTheOctaveGuardHoldsTheTrueTrackerElsewhere)
{
    const Signal s = fadingUndertone (kRate, 8.0);
    const auto expected = oneTracker (s, kRate);
    // Past 4 s the true tracker still reads 110 Hz.
    EXPECT_NEAR (expected[expected.size() * 3 / 4].f0Hz, 110.0f, 1.0f);

    for (const int segments : { 2, 4 })
    {
        SCOPED_TRACE (segments);
        SegmentedPitchTrack track (s.data(), s.size(), kRate, segments);
        const auto got = track.finish ({});
        ASSERT_TRUE (got.has_value());
        EXPECT_TRUE (*got == expected);
        // Every later part started on 220 Hz: the owner tracked them all itself.
        EXPECT_EQ (track.carriedOn(), (int) expected.size() - (int) expected.size() / segments);
    }
}

TEST (SegmentedPitchTrack, StopsWhenCancelled)
{
    const Signal s = fadingUndertone (kRate, 30.0);
    SegmentedPitchTrack track (s.data(), s.size(), kRate, 3);
    int asked = 0;
    EXPECT_FALSE (track.finish ([&] { return ++asked > 0; }).has_value());
    EXPECT_EQ (asked, 1);
}
