// The level stage: the last guard's sanitising, the limiter's ceiling, release, ramps and
// shared envelope, and the rider's measurement, slew, range, holds and revisions.
#include "StageHarness.h"
#include "support/BlockRunner.h"
#include "support/Meters.h"

#include "engine/LevelStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace vlk::test
{
namespace
{
    using engine::LevelStage;
    using Params = LevelStage::StageParams;

    // Many sample counts below are written out for this rate: 4800 is 100 ms, 960 is 20 ms, 480 is
    // 10 ms. Another rate would need those literals changed too.
    constexpr double kRate = 48000.0;

    // An empty `right` stands for a mono signal. Equality is exact sample by sample, so a NaN on
    // either side makes two results unequal.
    struct Stereo
    {
        Signal left, right;
        bool operator== (const Stereo& o) const { return left == o.left && right == o.right; }
    };

    // Runs the stage over one or two channels in blocks; `beforeBlock` may change settings.
    Stereo run (LevelStage& stage, Stereo s, int block, const std::function<void (int)>& beforeBlock = {})
    {
        // The pointers refer to the by-value copy `s`, which the stage overwrites in place, so the
        // caller's input stays intact for comparison with the result.
        std::vector<Signal*> channels { &s.left };
        if (! s.right.empty())
            channels.push_back (&s.right);
        runInBlocks (
            channels, block, [&stage] (float* const* ch, int n) { stage.process (ch, n); }, beforeBlock);
        return s;
    }

    // With the rider off, every gain change in the output comes from the limiter.
    Params limiterOnly (float ceilingDb)
    {
        Params p;
        p.riderOn = false;
        p.limOn = true;
        p.limCeiling = ceilingDb;
        return p;
    }

    // With the limiter off, output over input is the rider's gain alone. Against the -18 target,
    // material at -30 LUFS asks for +12 dB, inside the default range of 15.
    Params riderOnly (float range = 15.0f, float speed = 0.5f)
    {
        Params p;
        p.riderOn = true;
        p.riderTarget = -18.0f;
        p.riderRange = range;
        p.riderSpeed = speed;
        p.limOn = false;
        return p;
    }

    // Stereo pink noise (independent channels) at the given BS.1770 loudness.
    Stereo pinkAt (double lufs, int length, std::uint32_t seed = 1)
    {
        // The channels use `seed` and `seed + 100`, so two signals that must be independent should
        // not have seeds 100 apart.
        Stereo s { pinkNoise (length, 0.5f, seed), pinkNoise (length, 0.5f, seed + 100) };
        const double now = loudnessLufs (s.left, &s.right, kRate);
        // One gain from the joint loudness of both channels keeps their balance. Noise measured at
        // -20 LUFS and wanted at -30 is scaled by 10^(-0.5), about 0.316.
        const auto g = (float) std::pow (10.0, (lufs - now) / 20.0);
        return { scaled (s.left, g), scaled (s.right, g) };
    }

    Signal pinkMonoAt (double lufs, int length, std::uint32_t seed = 1)
    {
        // Loudness is measured on the single channel, so the level is right for a one-channel run;
        // reusing this signal on both sides would read louder.
        const auto s = pinkNoise (length, 0.5f, seed);
        return scaled (s, (float) std::pow (10.0, (lufs - loudnessLufs (s, nullptr, kRate)) / 20.0));
    }

    Stereo append (Stereo a, const Stereo& b)
    {
        a.left.insert (a.left.end(), b.left.begin(), b.left.end());
        a.right.insert (a.right.end(), b.right.begin(), b.right.end());
        return a;
    }

    // The gain the stage applied over a window, from its output and input power.
    double gainDb (const Stereo& out, const Stereo& in, int start, int length = 480)
    {
        // Sums the channel levels in dB and halves the difference, which is the mean of the two
        // channel gains. It needs two channels with signal throughout the window, since silence
        // has no finite level in dB.
        const double o = rmsDb (out.left, start, length) + rmsDb (out.right, start, length);
        const double i = rmsDb (in.left, start, length) + rmsDb (in.right, start, length);
        return (o - i) / 2.0;
    }

    // The sample at which the fourth 100 ms block closes: the first gated measurement.
    constexpr int kFirstMeasurement = 4 * 4800 - 1;
} // namespace

// With rider and limiter off, only the input guard can alter a sample: finite values are held to
// ±10000 and non-finite ones become 0.
TEST (LevelStage, SanitisesBeforeAnythingElse)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float in, out;
    };
    const Case cases[] { { 20000.0f, 10000.0f }, { -20000.0f, -10000.0f }, { nan, 0.0f },
                         { inf, 0.0f },          { -inf, 0.0f },           { 0.5f, 0.5f } };

    // One stage serves every case, so the finite 0.5 at the end also shows whether an earlier NaN
    // or infinity lingered in its state.
    LevelStage stage;
    stage.params.riderOn = false;
    stage.params.limOn = false;
    stage.prepare (kRate, 2);
    for (const auto& c : cases)
    {
        // The right channel gets the negated input, so each row covers both signs, and both
        // channels, in a single one-sample block.
        float left = c.in, right = -c.in;
        float* ch[2] { &left, &right };
        stage.process (ch, 1);
        EXPECT_EQ (left, c.out) << c.in;
        EXPECT_EQ (right, c.out == 0.0f ? 0.0f : -c.out) << c.in;
    }
}

// Runs every input against three ceilings in mono and stereo, with a fresh stage each time so that
// no envelope or rider gain carries over.
TEST (LevelStage, LimiterKeepsEveryPeakUnderTheCeiling)
{
    const int n = (int) kRate;
    Signal spikes = sine (220.0, kRate, n, 0.1f);
    // Spikes alternate in sign and sit at the guard's ±10000 bound. The step of 997 is no multiple
    // of the 256-sample block, so they land at different block offsets.
    for (int i = 100; i < n; i += 997)
        spikes[(size_t) i] = (i / 997) % 2 == 0 ? 10000.0f : -10000.0f;
    Signal poisoned = whiteNoise (n, 2.0f, 8);
    // A step of 4801 is one more than a 100 ms block, so each NaN falls one sample later within
    // its block than the one before.
    for (int i = 50; i < n; i += 4801)
        poisoned[(size_t) i] = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* name;
        Stereo input;
    };
    const Case cases[] {
        { "10000 spikes", { spikes, spikes } },
        { "+12 dBFS noise", { whiteNoise (n, 4.0f, 1), whiteNoise (n, 4.0f, 2) } },
        { "square waves", { square (100.0, kRate, n, 2.0f, 0.1), square (1000.0, kRate, n, 3.0f, 0.1) } },
        { "quiet then a square",
          { append ({ silence (n / 4), silence (n / 4) },
                    { square (60.0, kRate, n, 1.5f, 0.1), square (60.0, kRate, n, 1.5f, 0.1) }) } },
        { "non-finite noise", { poisoned, whiteNoise (n, 4.0f, 3) } },
    };

    for (const auto& c : cases)
        for (float ceilingDb : { 0.0f, -1.0f, -6.0f })
            for (int channels : { 1, 2 })
            {
                LevelStage stage;
                stage.params = riderOnly (12.0f, 1.0f); // the rider pushes up to +12 dB into the limiter
                stage.params.riderTarget = -12.0f;
                // `riderOnly` switches the limiter off, so it has to be turned on again here,
                // before the stage is prepared.
                stage.params.limOn = true;
                stage.params.limCeiling = ceilingDb;
                stage.prepare (kRate, channels);
                Stereo in = c.input;
                // Emptying the copy's right side makes `run` pass one channel; the shared case
                // input is left whole for the stereo pass.
                if (channels == 1)
                    in.right.clear();
                const auto out = run (stage, in, 256);

                // The relative 1e-6 leaves room for float rounding only: at 0 dB the bound is
                // about 1.000001.
                const float ceiling = std::pow (10.0f, ceilingDb / 20.0f) * (1.0f + 1e-6f);
                EXPECT_LE (peakAbs (out.left), ceiling)
                    << c.name << ", ceiling " << ceilingDb << ", " << channels << " ch";
                EXPECT_LE (peakAbs (out.right), ceiling) << c.name << ", ceiling " << ceilingDb;
                // Checked apart from the peaks because every ordered comparison with NaN is false,
                // so a search for a maximum can pass over one.
                EXPECT_EQ (countNonFinite (out.left) + countNonFinite (out.right), 0) << c.name;
            }
}

// The limiter has no look-ahead: the sample before the peak is untouched, and the peak itself
// already comes out at the ceiling.
TEST (LevelStage, PeakMeetsTheCeilingAndReleasesOverFiftyMilliseconds)
{
    const float ceilingDb = -6.0f, ceiling = std::pow (10.0f, ceilingDb / 20.0f);
    const int at = 4800;
    // 0.25 lies under the ceiling of about 0.501, so the gain is exactly 1 until the peak of 2.0
    // raises the envelope.
    Signal steady ((size_t) kRate, 0.25f);
    steady[(size_t) at] = 2.0f;

    LevelStage stage;
    stage.params = limiterOnly (ceilingDb);
    stage.prepare (kRate, 1);
    const auto out = run (stage, { steady, {} }, 512).left;

    EXPECT_EQ (out[(size_t) at - 1], 0.25f);
    EXPECT_NEAR (out[(size_t) at], ceiling, ceiling * 1e-6f);

    // Envelope after k samples: 2 r^k + 0.25 (1 - r^k), r = exp (-1 / 50 ms).
    const double r = std::exp (-1.0 / (0.05 * kRate));
    // The formula holds only while the envelope is above the ceiling, which lasts about 4660
    // samples here; 4000 is still inside that stretch and the check at 6000 is past it.
    for (int k : { 1, 480, 2400, 4000 })
    {
        // At k = 2400, r^k is 0.368, so the envelope is 0.736 + 0.158 = 0.894 and the output 0.25
        // * 0.501 / 0.894, about 0.140.
        const double env = 2.0 * std::pow (r, k) + 0.25 * (1.0 - std::pow (r, k));
        EXPECT_NEAR (out[(size_t) (at + k)], 0.25 * ceiling / env, 1e-4) << k << " samples after the peak";
    }
    EXPECT_EQ (out[(size_t) at + 6000], 0.25f) << "released fully once the envelope is under the ceiling";
}

// The linked envelope must follow the louder channel, not the sum, and must release once per
// frame; releasing once per channel would make stereo recover faster than mono.
TEST (LevelStage, StereoChannelsShareOneEnvelopeThatReleasesLikeMono)
{
    const int n = 9600, at = 2000;
    Signal spike ((size_t) n, 0.2f), steady ((size_t) n, 0.3f);
    spike[(size_t) at] = 3.0f;

    // Each render starts from a fresh stage, so the exact comparisons below differ only in input
    // and channel count.
    auto render = [&] (Stereo in, int channels)
    {
        LevelStage stage;
        stage.params = limiterOnly (-1.0f);
        stage.prepare (kRate, channels);
        return run (stage, std::move (in), 256);
    };

    // A peak on the left lowers the right channel's following samples by the same ratio.
    const auto both = render ({ spike, steady }, 2);
    EXPECT_EQ (both.right[(size_t) at - 1], 0.3f);
    // Ten samples after the peak the envelope is still near 3, so the gain is about 0.3, well
    // below the half tested here.
    EXPECT_LT (both.right[(size_t) at + 10], 0.3f * 0.5f);
    // Dividing each output by its own steady input level leaves the gain, which has to be the same
    // on both sides.
    EXPECT_FLOAT_EQ (both.right[(size_t) at + 10] / 0.3f, both.left[(size_t) at + 10] / 0.2f);

    // With a silent partner the louder channel alone drives the envelope: exactly mono.
    const auto mono = render ({ spike, {} }, 1);
    const auto withSilence = render ({ spike, silence (n) }, 2);
    EXPECT_EQ (withSilence.left, mono.left);
    // The swapped order shows that neither channel is favoured in driving the envelope.
    const auto swapped = render ({ silence (n), spike }, 2);
    EXPECT_EQ (swapped.right, mono.left);
}

// Changes one setting in mid-run and samples the output magnitude at a quarter, half and three
// quarters of the move, then just after its end.
TEST (LevelStage, CeilingRampsLinearlyAndTheLimiterSwitchCrossfades)
{
    // A full-scale square holds the envelope at 1, so the output magnitude is the ceiling.
    const int change = 9600;
    const float c1 = std::pow (10.0f, -1.0f / 20.0f), c6 = std::pow (10.0f, -6.0f / 20.0f);
    Params limiterOff = limiterOnly (-1.0f);
    limiterOff.limOn = false;
    struct Case
    {
        const char* name;
        Params after;
        int length; // samples the move takes
        float to;   // output magnitude after it
        bool raisedCosine;
    };
    const Case cases[] {
        { "ceiling -1 to -6 dB over 20 ms", limiterOnly (-6.0f), 960, c6, false },
        { "limiter off over 10 ms", limiterOff, 480, 1.0f, true },
    };
    for (const auto& c : cases)
    {
        LevelStage stage;
        stage.params = limiterOnly (-1.0f);
        stage.prepare (kRate, 1);
        // The block size of 320 divides `change` (30 blocks), so a block starts exactly there.
        // With a size that did not divide it, the callback would never see `pos == change` and the
        // setting would not move.
        const auto out = run (stage, { square (50.0, kRate, 2 * change, 1.0f, 0.1), {} }, 320,
                              [&] (int pos)
                              {
                                  if (pos == change)
                                      stage.params = c.after;
                              })
                             .left;
        auto magnitude = [&] (int i) { return std::abs (out[(size_t) i]); };
        EXPECT_NEAR (magnitude (change - 1), c1, 1e-6f) << c.name;
        for (double share : { 0.25, 0.5, 0.75 })
        {
            const double pi = 3.141592653589793;
            // At a quarter of the move the linear weight is 0.25, giving 0.891 - 0.25 * 0.390 =
            // 0.794 for the ceiling. The raised cosine gives only 0.146, or about 0.907 for the
            // switch.
            const double w = c.raisedCosine ? 0.5 - 0.5 * std::cos (pi * share) : share;
            // The move's first step falls on sample `change`, so after `share * length` steps the
            // sample to read is one index lower.
            EXPECT_NEAR (magnitude (change + (int) (share * c.length) - 1), c1 + w * (c.to - c1), 2e-3)
                << c.name << " at " << share;
        }
        EXPECT_NEAR (magnitude (change + c.length + 10), c.to, 1e-6f) << c.name;
    }
}

// Checks the ride in order: no gain before the first measurement, a rise in dB at constant speed,
// the settled value, then the hold through a pause.
TEST (LevelStage, RiderRisesAtItsSlewToTheTargetAndHoldsInSilence)
{
    // Pink noise 12 LU under the -18 LUFS target; the range leaves the +12 dB unclamped.
    struct Case
    {
        float speed, range, finalDb;
    };
    const Case cases[] { { 0.5f, 15.0f, 12.0f }, { 0.0f, 15.0f, 12.0f }, { 1.0f, 15.0f, 12.0f }, { 1.0f, 6.0f, 6.0f } };
    // The slowest case rises at 1 dB per second, so +12 dB takes 12 s after the first 0.4 s. The
    // 14 s of noise leave it settled before the last 100 ms are measured.
    const int noiseLength = (int) (14.0 * kRate), pause = (int) (3.0 * kRate);
    const auto noise = pinkAt (-30.0, noiseLength);
    Stereo input = append (noise, { silence (pause), silence (pause) });
    input = append (input, pinkAt (-30.0, (int) kRate, 7));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "speed " << c.speed << ", range " << c.range);
        LevelStage stage;
        stage.params = riderOnly (c.range, c.speed);
        stage.prepare (kRate, 2);
        std::vector<float> readout;
        // The readout is taken before each block of 480, so entry `pos / 480` is the gain reached
        // just before sample `pos`.
        const auto out = run (stage, input, 480, [&] (int) { readout.push_back (stage.readouts().riderGainDb); });

        const double slew = 1.0 + 7.0 * c.speed; // dB per second
        // The window ends just before the sample that closes the fourth 100 ms block, so the rider
        // has had nothing to act on.
        EXPECT_NEAR (gainDb (out, input, kFirstMeasurement - 480), 0.0, 1e-6) << "nothing before 400 ms of history";
        for (double seconds : { 0.5, 1.0 })
        {
            // At speed 0.5 the slew is 4.5 dB per second: 2.25 dB after half a second and 4.5
            // after one. At speed 1 with range 6, the second point is capped from 8 to 6.
            const double expected = std::min (slew * seconds, (double) c.finalDb);
            // The 480-sample window is centred on this point, because the average in dB over a
            // straight ramp is its value at the centre.
            const int centre = kFirstMeasurement + (int) (seconds * kRate);
            EXPECT_NEAR (gainDb (out, input, centre - 240), expected, 0.1) << seconds << " s into the ride";
        }
        EXPECT_NEAR (gainDb (out, input, noiseLength - 4800, 4800), c.finalDb, 0.1) << "settled";

        // Once the newest 400 ms window is silent the readout holds through the pause, and the
        // returning voice starts at the held gain. (While the voice's last windows are still
        // in the gated history, the rider reads them as slightly quieter and moves a little.)
        const float held = readout[(size_t) (noiseLength + pause) / 480];
        EXPECT_NEAR (held, c.finalDb, 0.3);
        EXPECT_EQ (readout[(size_t) (noiseLength + (int) (0.5 * kRate)) / 480], held);
        EXPECT_NEAR (gainDb (out, input, noiseLength + pause, 960), held, 0.01);
    }
}

// Switching off must not jump to unity: the gain falls at the same 4.5 dB per second as it rose.
TEST (LevelStage, RiderSwitchedOffSlewsBackToUnity)
{
    const auto input = pinkAt (-30.0, (int) (8.0 * kRate));
    LevelStage stage;
    stage.params = riderOnly (15.0f, 0.5f);
    stage.prepare (kRate, 2);
    // The rise needs about 3.1 s including the first measurement, so the gain is settled at +12 dB
    // by 5 s.
    const int off = (int) (5.0 * kRate);
    const auto out = run (stage, input, 480, [&] (int pos) { stage.params.riderOn = pos < off; });
    EXPECT_NEAR (gainDb (out, input, off - 480), 12.0, 0.1);
    EXPECT_NEAR (gainDb (out, input, off + (int) kRate - 240), 12.0 - 4.5, 0.1);
    // Falling from 12 dB takes about 2.67 s, so at 2.8 s the gain must be back at unity.
    EXPECT_NEAR (gainDb (out, input, off + (int) (2.8 * kRate)), 0.0, 1e-6);
}

// The revision stays at its default here. What decides is the distance from voice to floor: 15 LU
// lets the rider move, 5 LU keeps it still.
TEST (LevelStage, RevisionTwoRidesVoiceOverAQuietFloorAndHoldsOverANoisyOne)
{
    // Bursts of "voice" at -50 LUFS (1 s on, 0.6 s off) over a steady noise floor.
    const int length = (int) (8.0 * kRate);
    const auto voice = pinkAt (-50.0, length, 21);
    struct Case
    {
        double floorLufs;
        bool rides;
    };
    for (const Case c : { Case { -65.0, true }, Case { -55.0, false } })
    {
        const auto floor = pinkAt (c.floorLufs, length, 31);
        // Gating a signal of ones gives an on/off envelope, which then multiplies the voice alone,
        // so the floor runs on through the gaps.
        const auto gate = bursts (Signal ((size_t) length, 1.0f), (int) kRate, (int) (0.6 * kRate), length);
        Stereo input { Signal ((size_t) length), Signal ((size_t) length) };
        for (size_t i = 0; i < (size_t) length; ++i)
        {
            input.left[i] = voice.left[i] * gate[i] + floor.left[i];
            input.right[i] = voice.right[i] * gate[i] + floor.right[i];
        }

        LevelStage stage;
        // The voice is 32 LU under the target, far more than the range, so a riding stage ends
        // clamped at exactly 12 dB.
        stage.params = riderOnly (12.0f, 1.0f);
        stage.prepare (kRate, 2);
        run (stage, input, 512);
        if (c.rides)
            EXPECT_NEAR (stage.readouts().riderGainDb, 12.0f, 1e-3f) << "floor " << c.floorLufs;
        else
            EXPECT_EQ (stage.readouts().riderGainDb, 0.0f) << "floor " << c.floorLufs;
    }
}

// Unlike the default revision, this one keeps raising the gain in a pause, since silence entering
// the average makes the material seem quieter.
TEST (LevelStage, RevisionOneRidesThePlainAverageAndHoldsOnceTheHistoryIsSilent)
{
    const int noiseEnd = (int) (6.0 * kRate);
    Stereo input = append ({ pinkMonoAt (-30.0, noiseEnd), {} }, { silence ((int) (8.0 * kRate)), {} });
    input = append (input, { pinkMonoAt (-30.0, (int) kRate, 3), {} });

    LevelStage stage;
    // Set before `prepare`, so the whole run uses this revision.
    stage.revision = 1;
    stage.params = riderOnly (15.0f, 1.0f);
    stage.prepare (kRate, 1);
    std::vector<float> readout;
    run (stage, input, 480, [&] (int) { readout.push_back (stage.readouts().riderGainDb); });

    EXPECT_NEAR (readout[(size_t) noiseEnd / 480], 12.0f, 0.15f);
    // The legacy average follows the pause down until the history is all silence, then holds.
    const float held = readout[(size_t) (noiseEnd + (int) (4.0 * kRate)) / 480];
    // The sinking average asks for ever more gain until the range of 15 dB stops it. Four seconds
    // into the pause the gain is at that limit, and it must be unchanged at 7.9 s, just before the
    // noise returns.
    EXPECT_GT (held, 14.9f);
    EXPECT_EQ (readout[(size_t) (noiseEnd + (int) (7.9 * kRate)) / 480], held);
}

// Results must match bit for bit, so ramps, measurements and envelopes have to advance by sample
// and never by block.
TEST (LevelStage, AnyBlockSplitGivesTheSameOutputWhileSettingsMove)
{
    const int length = (int) (6.0 * kRate);
    const auto input = append (pinkAt (-34.0, length / 2, 2), pinkAt (-10.0, length / 2, 5));
    // Settings depend on the position alone, which lets every split see the same schedule. The
    // divisor 4000 matches the interval passed to `renderScheduled`.
    auto settingsAt = [] (int pos)
    {
        Params p;
        const int k = pos / 4000;
        // The settings repeat after 7, 2, 6, 5 and 8 steps, so their changes keep meeting in new
        // combinations, including rider and limiter switching while other values move.
        p.riderOn = k % 7 != 5;
        p.riderTarget = k % 2 == 0 ? -14.0f : -20.0f;
        p.riderSpeed = 0.15f * (float) (k % 6);
        p.riderRange = 12.0f;
        p.limOn = k % 5 != 2;
        p.limCeiling = -0.5f * (float) (k % 8);
        return p;
    };
    auto render = [&] (const std::vector<int>& blocks)
    { return renderScheduled<LevelStage> (input.left, input.right, kRate, 4000, settingsAt, blocks); };

    const auto whole = render ({ 4000 });
    // Blocks of 1 and 113 samples and random sizes are compared with whole 4000-sample intervals;
    // 113 does not divide 4000, so its blocks do not line up with the changes unaided.
    for (const auto& split : { std::vector<int> { 1 }, std::vector<int> { 113 }, randomBlocks (9, 61, 900) })
        EXPECT_TRUE (render (split) == whole) << "first block size " << split.front();
}

// The property suite runs the stage with the rider pushing hard into the limiter.
struct LevelHarness : PlainStageHarness<LevelStage>
{
    // Only these four fields are set; the on/off switches keep their defaults.
    LevelHarness()
    {
        stage.params.riderTarget = -12.0f;
        stage.params.riderRange = 12.0f;
        stage.params.riderSpeed = 1.0f;
        stage.params.limCeiling = -6.0f;
    }
    // Passing false must restore the constructor's target and ceiling, so the two places have to
    // be changed together. Range and speed stay the same in both states.
    void setAlternate (bool alt) override
    {
        stage.params.riderTarget = alt ? -20.0f : -12.0f;
        stage.params.limCeiling = alt ? -3.0f : -6.0f;
    }
};

// Returns a new harness through its base type, so a caller needs only this declaration and not
// `LevelHarness` itself.
std::unique_ptr<StageHarness> makeLevelHarness()
{
    return std::make_unique<LevelHarness>();
}
} // namespace vlk::test
