// The stages that work in stretches (passes over many samples) keep their per-sample form as
// the reference: both forms must give the same output bit for bit, at every rate, in mono and
// stereo, for any block split, while every setting moves, switches and changes rooms.
#include "support/BlockRunner.h"
#include "support/Signals.h"

#include "engine/SpaceStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace vlk::test
{
namespace
{
    constexpr double kRates[] { 44100.0, 48000.0, 96000.0 };

    // Sung phrases with noise bursts between them, a stretch of silence (tails and flushes)
    // and one non-finite sample (the stages' resets).
    Signal programme (double rate, int length)
    {
        VowelSpec vowel;
        vowel.amplitude = 0.4f;
        auto s = mix (sungPhrases (vowel, rate, length, 0.9, 0.3),
                      bursts (whiteNoise (length, 0.2f, 5), (int) (0.05 * rate), (int) (0.7 * rate), length));
        const int quiet = length / 2;
        std::fill (s.begin() + quiet, s.begin() + quiet + (int) (0.6 * rate), 0.0f);
        s[(size_t) (quiet + (int) (0.8 * rate))] = std::numeric_limits<float>::quiet_NaN();
        return s;
    }

    // The right channel: the left inverted and quieter, with its own noise.
    Signal secondChannel (const Signal& left)
    {
        return mix (scaled (left, -0.7f), whiteNoise ((int) left.size(), 0.01f, 11));
    }

    // Both channels of a stage's output, rendered with its settings following settingsAt at
    // every block start and the blocks cut every `period` samples.
    template <typename Stage, typename Configure, typename SettingsAt>
    std::pair<Signal, Signal> render (const Signal& input, double rate, int channels, int period, Configure&& configure,
                                      SettingsAt&& settingsAt)
    {
        Stage stage;
        configure (stage);
        stage.params = settingsAt (0);
        stage.prepare (rate, channels);
        Signal left = input, right = secondChannel (input);
        std::vector<Signal*> ch { &left };
        if (channels == 2)
            ch.push_back (&right);
        std::vector<int> cuts;
        for (int at = period; at < (int) input.size(); at += period)
            cuts.push_back (at);
        runInBlocks (
            ch, randomBlocks (17, 50, 900), [&stage] (float* const* c, int n) { stage.process (c, n); },
            [&] (int pos) { stage.params = settingsAt (pos); }, {}, cuts);
        return { std::move (left), std::move (right) };
    }

    // Equal bit for bit (a NaN equals a NaN with the same bits).
    void expectIdentical (const Signal& a, const Signal& b, const std::string& what)
    {
        ASSERT_EQ (a.size(), b.size()) << what;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            {
                ADD_FAILURE() << what << ": first difference at sample " << i << " (" << a[i] << " against " << b[i]
                              << ")";
                return;
            }
    }
} // namespace

TEST (ReferenceForm, SpaceStageInStretchesMatchesItPerSample)
{
    using engine::SpaceStage;
    for (double rate : kRates)
        for (int channels : { 1, 2 })
            for (int revision : { 1, 2 })
            {
                const auto input = programme (rate, (int) (5.0 * rate));
                const int period = (int) (0.25 * rate);
                // A new setting every quarter second: delay switched, synced and free, ping-pong
                // and back; the reverb through every room, decay, tone and pre-delay, switched off
                // long enough to restart from silence.
                auto settingsAt = [period] (int pos)
                {
                    const int k = pos / period;
                    SpaceStage::StageParams p;
                    p.dlyOn = k % 5 != 4;
                    p.dlySync = k % 7;
                    p.dlyTimeMs = 40.0f + 30.0f * (float) (k % 4);
                    p.dlyFeedback = 0.15f * (float) (k % 6);
                    p.dlyTone = -0.8f + 0.4f * (float) (k % 5);
                    p.dlyPingPong = (k / 3) % 2 == 1;
                    p.dlyMix = 0.3f;
                    p.dlyDuck = (k % 3) * 0.4f;
                    p.revOn = k % 12 < 9;
                    p.revSpace = (k / 2) % 6;
                    p.revDecay = 0.4f + 0.5f * (float) (k % 9);
                    p.revPreDelay = 25.0f * (float) (k % 9);
                    p.revTone = -1.0f + 0.25f * (float) (k % 9);
                    p.revWidth = 0.2f * (float) (k % 6);
                    p.revMix = 0.4f;
                    p.revDuck = (k % 4) * 0.3f;
                    return p;
                };
                std::pair<Signal, Signal> out[2];
                for (bool reference : { false, true })
                    out[reference ? 1 : 0] = render<SpaceStage> (
                        input, rate, channels, period,
                        [&] (SpaceStage& s)
                        {
                            s.setRevision (revision);
                            s.referenceForm = reference;
                        },
                        settingsAt);
                const auto what = "rate " + std::to_string ((int) rate) + ", " + std::to_string (channels) +
                                  " channels, revision " + std::to_string (revision);
                expectIdentical (out[0].first, out[1].first, what + ", left");
                expectIdentical (out[0].second, out[1].second, what + ", right");
            }
}
} // namespace vlk::test
