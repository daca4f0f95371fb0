/*
 * Measures one voice recording into a Profile. analyze folds the buffer to mono, sets up pitch
 * tracking, and takes K-weighted 100 ms blocks whose loudness gives the reference level and the
 * activity gate. Spectrum, room and sibilant onsets follow, then the pitch track adds notes and
 * voiced blocks, and these figures decide the confidence. One CancelPoll runs through the work and
 * must be asked after each step that can end early, since a partial figure looks like a complete
 * one. A recording that cannot be measured returns with confidence 0.
 */
#include "ProfileExtract.h"

#include "SegmentedPitchTrack.h"
#include "engine/dsp/KWeighting.h"
#include "platform/RealTransform.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace vlk::analysis
{
namespace
{
    constexpr int kPollEvery = 4096; // samples between two questions to the cancel callback
    constexpr int kFrameOrder = 12;
    constexpr int kFrame = 1 << kFrameOrder; // spectrum frame, samples
    constexpr int kFrameHop = kFrame / 4;
    constexpr double kTwoPi = 6.283185307179586476925;

    // The cancel callback behind a latch: once it has said stop, every later test says stop,
    // so a loop that ended early is never mistaken for a complete one.
    class CancelPoll
    {
    public:
        explicit CancelPoll (const ProfileExtract::Cancel& callback)
            : cancel (callback)
        {
        }

        bool stopped()
        {
            // An empty callback never stops the work, and after the first yes the callback is not
            // asked again.
            if (! hasStopped && cancel)
                hasStopped = cancel();
            return hasStopped;
        }

    private:
        // Held by reference: the callback has to outlive the poll.
        const ProfileExtract::Cancel& cancel;
        bool hasStopped = false;
    };

    Profile cancelledProfile()
    {
        // A cancelled run returns plain defaults, so neither the source nor any figure measured so
        // far gets out.
        return {};
    }

    // Takes a copy because nth_element reorders it. An even count gives the upper of the two
    // middle values, 3 for {1, 2, 3, 4}; an empty list is not allowed.
    double median (std::vector<double> values)
    {
        const auto mid = values.begin() + (std::ptrdiff_t) (values.size() / 2);
        std::nth_element (values.begin(), mid, values.end());
        return *mid;
    }

    // (left + right) / 2, or the one channel; samples that are not finite enter as 0.
    std::vector<float> monoOf (const juce::AudioBuffer<float>& buffer)
    {
        const int n = buffer.getNumSamples();
        const float* left = buffer.getReadPointer (0);
        const float* right = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);
        std::vector<float> mono ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            const auto x = (float) (((double) left[i] + (double) right[i]) * 0.5);
            // The test follows the averaging, so one bad channel silences the sample in both.
            mono[(size_t) i] = std::isfinite (x) ? x : 0.0f;
        }
        return mono;
    }

    // Mean square of the K-weighted signal per complete block (BS.1770 gating blocks without
    // overlap); empty when cancelled.
    std::vector<double> kWeightedBlocks (const std::vector<float>& mono, int blockLength, double rate, CancelPoll& poll)
    {
        dsp::KWeighting weighting;
        weighting.design (rate);
        const size_t blocks = mono.size() / (size_t) blockLength;
        std::vector<double> meanSquares;
        meanSquares.reserve (blocks);
        // The index runs on across the blocks, which keeps the cancel test at every 4096 samples
        // whatever the block length. Samples after the last complete block are left out.
        size_t i = 0;
        for (size_t b = 0; b < blocks; ++b)
        {
            double sum = 0.0;
            for (const size_t end = i + (size_t) blockLength; i < end; ++i)
            {
                if (i % kPollEvery == 0 && poll.stopped())
                    return {};
                const double y = weighting.process (mono[i]);
                sum += y * y;
            }
            meanSquares.push_back (sum / blockLength);
            weighting.flushTiny();
        }
        return meanSquares;
    }

    // Peak level minus RMS level: a full-scale sine gives about 3 dB. The small constant and the
    // -100 dB limit keep silence finite, and the signal must not be empty.
    float crestDbOf (const std::vector<float>& mono)
    {
        float peak = 0.0f;
        double squares = 0.0;
        for (const float x : mono)
        {
            peak = std::max (peak, std::abs (x));
            squares += (double) x * x;
        }
        const double rmsDb = 10.0 * std::log10 (squares / (double) mono.size() + 1e-20);
        const double peakDb = peak > 0.0f ? std::max (20.0 * std::log10 ((double) peak), -100.0) : -100.0;
        return (float) (peakDb - rmsDb);
    }

    struct SpectrumFigures
    {
        std::array<float, kToneBands> tonalDb {};
        float sibilanceRatioDb = 0.0f;
    };

    // Hann-windowed 4096-point power spectra of the frames loud enough to be voice, hop 1024,
    // summed per bin and then folded into the 40 mel bands and the 5-10 kHz sibilance share.
    // A cancel ends the frame loop; the caller checks the latch.
    SpectrumFigures measureSpectrum (const std::vector<float>& mono, double rate, double refLufs, CancelPoll& poll)
    {
        SpectrumFigures figures;
        const size_t n = mono.size();
        if (n < (size_t) kFrame)
            return figures;

        // The gate sits at half the amplitude of a level 20 dB under the reference: a reference of
        // -20 LUFS gives 0.5 * 0.01 = 0.005.
        const double gateRms = refLufs - 20.0 > -100.0 ? 0.5 * std::pow (10.0, (refLufs - 20.0) * 0.05) : 0.0;

        // Frames overlap four times: each one's energy is the sum of four 1024-sample chunks.
        std::vector<double> chunkSquares (n / kFrameHop);
        // The loop below reads four chunks from c on, and start + 4096 <= n guarantees they exist:
        // 5120 samples make 5 chunks, and the last frame uses chunks 1 to 4.
        for (size_t c = 0; c < chunkSquares.size(); ++c)
        {
            double sum = 0.0;
            for (size_t i = c * kFrameHop; i < (c + 1) * kFrameHop; ++i)
                sum += (double) mono[i] * mono[i];
            chunkSquares[c] = sum;
        }

        std::vector<float> window ((size_t) kFrame);
        for (int i = 0; i < kFrame; ++i)
            window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (kTwoPi * i / (kFrame - 1)));

        juce::dsp::FFT fft (kFrameOrder);
        // JUCE's real-only transform works in place and needs room for twice the frame length.
        std::vector<float> scratch (2 * (size_t) kFrame);
        std::vector<double> binPower ((size_t) kFrame / 2, 0.0);
        int frames = 0;
        for (size_t start = 0; start + kFrame <= n; start += kFrameHop)
        {
            // Asks at every fourth frame, which is every 4096 samples.
            if (start % kFrame == 0 && poll.stopped())
                break;
            const size_t c = start / kFrameHop;
            const double frameSquares =
                chunkSquares[c] + chunkSquares[c + 1] + chunkSquares[c + 2] + chunkSquares[c + 3];
            if (! (std::sqrt (frameSquares / kFrame) >= gateRms))
                continue;

            for (size_t i = 0; i < (size_t) kFrame; ++i)
                scratch[i] = mono[start + i] * window[i];
            fft.performRealOnlyForwardTransform (scratch.data(), true);
            // The output holds interleaved real and imaginary parts, so bin k sits at 2k and 2k +
            // 1. Bin 0, the DC offset, is left out.
            for (size_t k = 1; k < (size_t) kFrame / 2; ++k)
            {
                const double re = scratch[2 * k], im = scratch[2 * k + 1];
                binPower[k] += re * re + im * im;
            }
            ++frames;
        }
        if (frames == 0)
            return figures;

        double total = 1e-12, sibilance = 0.0;
        std::array<double, kToneBands> bands;
        // A tiny start value keeps the logarithm finite for a band that receives no energy.
        bands.fill (1e-12);
        for (size_t k = 1; k < (size_t) kFrame / 2; ++k)
        {
            // At 44.1 kHz a bin is about 10.77 Hz wide, so the sibilance range covers bins 465 to
            // 928.
            const double hz = (double) k * rate / kFrame;
            total += binPower[k];
            if (hz >= 5000.0 && hz <= 10000.0)
                sibilance += binPower[k];
            // A negative index leaves the bin out of the bands, but its power still counts in the
            // total.
            if (const int band = melBandOf (hz); band >= 0)
                bands[(size_t) band] += binPower[k];
        }
        // The sum becomes a mean over the counted frames and is shifted to a reference of -23
        // LUFS: a voice at -18 LUFS is lowered by 5 dB. Profiles of different loudness can then be
        // compared.
        for (size_t b = 0; b < bands.size(); ++b)
            figures.tonalDb[b] = (float) (10.0 * std::log10 (bands[b] / frames) + (-23.0 - refLufs));
        // Needs no loudness shift, being a ratio within one signal. The total includes the
        // sibilance, so the result does not rise above 0 dB.
        figures.sibilanceRatioDb = (float) (10.0 * std::log10 ((sibilance + 1e-12) / total));
        return figures;
    }

    struct RoomFigures
    {
        float wetRatio = 0.0f, decayEstimateS = 0.0f, spaceConfidence = 0.0f;
    };

    // The room from the 10 ms level series: at each phrase end (a fall of 6 dB in 50 ms after a
    // sustained phrase) the energy of the tail above the noise floor against the phrase before
    // it, and the slope of the tail's decay.
    RoomFigures measureRoom (const std::vector<float>& mono, double rate)
    {
        // From here on positions count steps of 10 ms, 441 samples each at 44.1 kHz.
        const int step = std::max (1, (int) std::lround (0.01 * rate));
        const int count = (int) (mono.size() / (size_t) step);
        std::vector<double> db ((size_t) count);
        for (int b = 0; b < count; ++b)
        {
            double sum = 0.0;
            for (size_t i = (size_t) b * step, end = i + (size_t) step; i < end; ++i)
                sum += (double) mono[i] * mono[i];
            db[(size_t) b] = 10.0 * std::log10 (sum / step + 1e-20);
        }
        if (count < 1)
            return {};

        // The percentile search reorders its data, while db has to stay in time order for the scan
        // below.
        std::vector<double> sorted = db;
        std::nth_element (sorted.begin(), sorted.begin() + count / 20, sorted.end());
        const double floorDb = sorted[(size_t) (count / 20)]; // 5th percentile
        const double peakGate = *std::max_element (db.begin(), db.end()) - 25.0;
        const double floorPow = std::pow (10.0, floorDb / 10.0);
        const auto at = [&db] (int i) { return db[(size_t) i]; };

        std::vector<double> wetRatios, decays;
        int lastEnd = -1000;
        // The bounds keep the accesses inside the series: the phrase sum reads back to d - 30, and
        // the tail reads ahead to d + 3.
        for (int a = 30; a <= count - 6; ++a)
        {
            // Besides the fall, the level before it must lie within 25 dB of the loudest step, and
            // at least 50 steps (0.5 s) must have passed since the last accepted end.
            if (! (at (a - 3) - at (a + 2) >= 6.0 && at (a - 3) >= peakGate && a - lastEnd > 49))
                continue;
            // Of the 30 steps before the fall, at least 24 must be no more than 15 dB below its
            // starting level. This refuses short clicks and isolated syllables.
            int sustained = 0;
            for (int i = std::max (0, a - 33); i <= a - 4; ++i)
                sustained += at (i) > at (a - 3) - 15.0 ? 1 : 0;
            if (sustained < 24)
                continue;

            // The steepest fall close after the first one marks the end.
            int d = a;
            // Looks up to four steps ahead; on a tie the earlier position stays.
            for (int l = a + 1; l < std::min (a + 5, count - 5); ++l)
                if (at (l - 3) - at (l + 2) > at (d - 3) - at (d + 2))
                    d = l;
            lastEnd = d;

            // The tail starts where the fall flattens to under 3 dB per 30 ms ...
            const int lastStart = std::min (d + 11, count - 4);
            // Holds if no flat spot is found within the search range: the tail then starts one
            // step after it.
            int s = lastStart + 1;
            for (int i = d; i <= lastStart; ++i)
                if (at (i) - at (i + 3) < 3.0)
                {
                    s = i;
                    break;
                }

            // ... and runs while it keeps falling, above the floor, for at most 1.5 s.
            int k = s;
            // The lowest level so far is the measure, so ripples of up to 6 dB do not end the
            // tail, but a new phrase rising further does.
            double runMin = at (s);
            while (k + 1 < count)
            {
                const double v = at (k + 1);
                if (v < floorDb + 6.0 || v > runMin + 6.0)
                    break;
                runMin = std::min (runMin, v);
                ++k;
                if (k + 1 >= count || k >= s + 150)
                    break;
            }

            double tail = 0.0, phrase = 1e-20;
            // Starts 30 ms after the end to leave out the fall itself, and takes at least one step
            // even if the tail is empty. Subtracting the floor power keeps steady noise from
            // counting as reverberation.
            for (int i = d + 3; i <= std::max (k, d + 3); ++i)
                tail += std::max (std::pow (10.0, at (i) / 10.0) - floorPow, 0.0);
            for (int i = d - 30; i <= d - 4; ++i)
                phrase += std::pow (10.0, at (i) / 10.0);
            wetRatios.push_back (10.0 * std::log10 ((tail + 1e-20) / phrase));

            // A slope is fitted only to a tail of at least 100 ms that drops by 8 dB or more;
            // shorter ones still count for the wet ratio.
            if (k - s > 9 && at (s) - runMin >= 8.0)
            {
                // Least-squares slope of the tail in dB per second.
                double st = 0.0, sy = 0.0, stt = 0.0, sty = 0.0;
                for (int i = s; i <= k; ++i)
                {
                    const double t = (i - s) * 0.01;
                    st += t;
                    sy += at (i);
                    stt += t * t;
                    sty += t * at (i);
                }
                const double m = k - s + 1;
                const double slope = (m * sty - sy * st) / std::max (m * stt - st * st, 1e-12);
                // The slope is extended to a 60 dB drop: -40 dB per second gives 1.5 s. Nearly
                // flat tails are passed over.
                if (slope < -1.0)
                    decays.push_back (std::clamp (-60.0 / slope, 0.05, 6.0));
            }
        }

        RoomFigures room;
        if (wetRatios.empty())
            return room;
        // Maps a median ratio of -30 dB to 0 and -5 dB to 1, so -17.5 dB gives 0.5.
        room.wetRatio = (float) std::clamp ((median (wetRatios) + 30.0) / 25.0, 0.0, 1.0);
        room.decayEstimateS = decays.empty() ? 0.0f : (float) median (decays);
        // Each phrase end adds 0.125: four give 0.5, and from six on the limit of 0.7 holds.
        room.spaceConfidence = (float) std::min (0.125 * (double) wetRatios.size(), 0.7);
        return room;
    }

    // Onsets of high-frequency energy: the envelope of the signal minus its one-pole low-pass
    // rising above three times its own slow average. Onsets per second; negative when cancelled.
    double sibilantOnsetRate (const std::vector<float>& mono, double rate, CancelPoll& poll)
    {
        double lp = 0.0, env = 0.0, slow = 0.0;
        bool latch = false;
        int onsets = 0;
        for (size_t i = 0; i < mono.size(); ++i)
        {
            if (i % kPollEvery == 0 && poll.stopped())
                return -1.0;
            const double x = mono[i];
            // Uses the low-pass value from before this sample; what differs from it is the
            // fast-moving part of the signal.
            const double dev = std::abs (x - lp);
            // Rises by a hundredth of the difference per sample and falls much more slowly, so the
            // envelope bridges single cycles.
            env = env < dev ? 0.99 * env + 0.01 * dev : 0.9995 * env;
            slow += (env - slow) * 0.0001;
            lp = 0.15 * x + 0.85 * lp;
            // The absolute limit keeps near-silence from triggering, where the slow average is
            // tiny as well.
            const bool hot = env > 0.0001 && env > 3.0 * slow;
            // Only the change from quiet to hot counts, so a long sibilant is one onset.
            onsets += hot && ! latch ? 1 : 0;
            latch = hot;
        }
        return onsets / ((double) mono.size() / rate);
    }

    // The tracker's estimates as MIDI notes, -1 where unvoiced.
    ProfileExtract::PitchTrack pitchTrackOf (const std::vector<SegmentedPitchTrack::Estimate>& estimates, int hop,
                                             double rate)
    {
        ProfileExtract::PitchTrack track;
        track.secondsPerEstimate = hop / rate;
        track.values.reserve (estimates.size());
        // 440 Hz becomes 69 and 220 Hz becomes 57. The steps that follow take values above 0 as
        // voiced.
        for (const auto& e : estimates)
            track.values.push_back (e.voiced && e.f0Hz > 0.0f ? (float) (69.0 + 12.0 * std::log2 (e.f0Hz / 440.0))
                                                              : -1.0f);
        return track;
    }

    // Pitch tracking is the longest step by far: it runs on up to four threads, each with a
    // segment of at least two seconds, while this thread measures everything else.
    int pitchSegments (size_t samples, double rate)
    {
        // The core count may be reported as 0, which the clamp turns into one segment. Five
        // seconds of audio allow two segments when at least two cores are present.
        const auto cores = (int) std::thread::hardware_concurrency();
        const auto longEnough = (int) std::max (1.0, std::floor ((double) samples / (2.0 * rate)));
        return std::clamp (std::min (cores, longEnough), 1, 4);
    }

    // A 100 ms block is voiced when at least 60 % of the estimates that fall in it are.
    std::vector<bool> voicedBlocks (const ProfileExtract::PitchTrack& track, int blockCount)
    {
        std::vector<int> estimates ((size_t) blockCount, 0), voicedEstimates ((size_t) blockCount, 0);
        for (size_t j = 0; j < track.values.size(); ++j)
        {
            // Assigns an estimate by its start time: with 10 ms between estimates, number 25 lies
            // at 0.25 s and falls into block 2.
            const auto b = (size_t) std::floor ((double) j * track.secondsPerEstimate / 0.1);
            if (b >= (size_t) blockCount)
                break;
            ++estimates[b];
            voicedEstimates[b] += track.values[j] > 0.0f ? 1 : 0;
        }
        std::vector<bool> voiced ((size_t) blockCount);
        // Whole-number arithmetic makes the limit exact: 6 voiced of 10 pass, 5 do not. A block
        // without estimates is unvoiced.
        for (size_t b = 0; b < voiced.size(); ++b)
            voiced[b] = estimates[b] > 0 && voicedEstimates[b] * 10 >= estimates[b] * 6;
        return voiced;
    }

    // Loudness steadiness: each voiced block's distance from the median of the voiced blocks
    // within 1.5 s around it, the loudest tenth of the distances dropped, as an RMS in LU.
    float loudnessVarianceLu (const std::vector<double>& blocks, const std::vector<bool>& voiced)
    {
        const int nb = (int) blocks.size();
        std::vector<double> level ((size_t) nb);
        for (int b = 0; b < nb; ++b)
            level[(size_t) b] = dsp::loudnessLufs (blocks[(size_t) b]);
        const auto counts = [&] (int b) { return voiced[(size_t) b] && level[(size_t) b] >= -70.0; };

        std::vector<double> deviations;
        // Room for the block itself and 15 on either side.
        std::array<double, 31> around {};
        for (int b = 0; b < nb; ++b)
        {
            if (! counts (b))
                continue;
            size_t members = 0;
            for (int j = std::max (0, b - 15); j <= std::min (nb - 1, b + 15); ++j)
                if (counts (j))
                    around[members++] = level[(size_t) j];
            if (members < 5)
                continue;
            const double loudest = *std::max_element (around.begin(), around.begin() + (std::ptrdiff_t) members);
            // A block more than 20 LU under its loudest neighbour is a pause or a breath rather
            // than a change in delivery.
            if (level[(size_t) b] < loudest - 20.0)
                continue;
            const auto mid = around.begin() + (std::ptrdiff_t) (members / 2);
            // Reorders only the scratch array, which the next block fills again from the start.
            std::nth_element (around.begin(), mid, around.begin() + (std::ptrdiff_t) members);
            deviations.push_back (std::abs (level[(size_t) b] - *mid));
        }
        if (deviations.size() < 5)
            return 0.0f;

        std::sort (deviations.begin(), deviations.end());
        // Of 40 sorted distances the 36 smallest remain, so a few outliers do not set the figure.
        const size_t kept = std::max<size_t> (5, deviations.size() - deviations.size() / 10);
        double squares = 0.0;
        for (size_t i = 0; i < kept; ++i)
            squares += deviations[i] * deviations[i];
        return (float) std::sqrt (squares / (double) kept);
    }

    // The figures are listed by hand: a new float in Profile has to be added here to be checked.
    bool isFinite (const Profile& p)
    {
        const float figures[] { p.confidence,       p.stVarianceLu,     p.crestDb,         p.density,
                                p.sibilanceRatioDb, p.sibTransientRate, p.wetRatio,        p.decayEstimateS,
                                p.preDelayHintMs,   p.spaceConfidence,  p.refLoudnessLufs, p.voicedFraction,
                                p.voicedSeconds,    p.noteSeconds,      p.activeSeconds,   p.wobbleCents,
                                p.transitionMs };
        const auto finite = [] (float x) { return std::isfinite (x); };
        return std::all_of (std::begin (figures), std::end (figures), finite) &&
               std::all_of (p.tonalDb.begin(), p.tonalDb.end(), finite);
    }

    // The shelf of the K-weighting must lie below the Nyquist frequency for its design to hold.
    constexpr double kLowestRate = 2.0 * 1681.974450955533;

    // The first need of a measured voice that its figures miss.
    ProfileExtract::Lack figuresLack (const Profile& p)
    {
        // The order of the tests decides which lack is reported when several apply.
        if (p.bandBreadth < ProfileExtract::kMinBandBreadth)
            return ProfileExtract::Lack::breadth;
        if (p.noteSeconds < ProfileExtract::kMinNoteSeconds)
            return ProfileExtract::Lack::notes;
        if (ProfileExtract::noteShareOf (p) < ProfileExtract::kMinNoteShare)
            return ProfileExtract::Lack::noteShare;
        return ProfileExtract::Lack::none;
    }
} // namespace

double ProfileExtract::noteShareOf (const Profile& profile)
{
    // The lower limit of 0.1 s prevents a division by zero when no block is active.
    return profile.noteSeconds / std::max (profile.activeSeconds, 0.1f);
}

ProfileExtract::Lack ProfileExtract::lackOf (const Profile& profile)
{
    if (profile.confidence > 0.0f)
        return Lack::none;
    // Zero active seconds means analyze returned before or without finding activity, so the other
    // figures explain nothing.
    const auto lack = profile.activeSeconds > 0.0f ? figuresLack (profile) : Lack::measurement;
    return lack == Lack::none ? Lack::measurement : lack;
}

Profile ProfileExtract::analyze (const juce::AudioBuffer<float>& buffer, double sampleRate, Profile::Source source,
                                 const Cancel& cancel)
{
    Profile p;
    p.source = source;

    const int n = buffer.getNumSamples();
    // The negated comparison also refuses a NaN rate. Less than one second of audio ends here as
    // well.
    if (! (sampleRate > 0.0) || buffer.getNumChannels() < 1 || (double) n < std::floor (sampleRate) ||
        sampleRate <= kLowestRate)
        return p;

    // JUCE's FFT plans in FFTW as the pitch tracker does, possibly on another thread at the
    // same time: FFTW's planner must be serialised before either plans.
    platform::makePlannerThreadSafe();

    CancelPoll poll (cancel);
    const std::vector<float> mono = monoOf (buffer);
    // Receives a pointer into mono, which is declared earlier and therefore destroyed later.
    SegmentedPitchTrack pitch (mono.data(), mono.size(), sampleRate, pitchSegments (mono.size(), sampleRate));

    const int blockLength = (int) std::lround (0.1 * sampleRate);
    const std::vector<double> blocks = kWeightedBlocks (mono, blockLength, sampleRate, poll);
    // Has to come before the length test: a cancelled run returns no blocks and would otherwise
    // pass for a short file.
    if (poll.stopped())
        return cancelledProfile();
    const int nb = (int) blocks.size();
    if (nb < 30)
        return p;

    // Short-term loudness over 3 s (30 blocks); the reference is the mean of the values above
    // -50 LUFS.
    double loudSum = 0.0;
    int loudCount = 0, shortTermCount = 0;
    // Each window covers blocks i - 29 to i, so 30 blocks give one window and every further block
    // adds another.
    for (int i = 29; i < nb; ++i)
    {
        double m = 0.0;
        for (int j = i - 29; j <= i; ++j)
            m += blocks[(size_t) j];
        m /= 30.0;
        if (! (m > 1e-10))
            continue;
        ++shortTermCount;
        if (const double lufs = dsp::loudnessLufs (m); lufs > -50.0)
        {
            // The reference is an average of LUFS values, not of power, so loud passages weigh no
            // more than their level.
            loudSum += lufs;
            ++loudCount;
        }
    }
    if (shortTermCount == 0 || loudCount == 0)
        return p;
    const double refLufs = loudSum / loudCount;
    p.refLoudnessLufs = (float) refLufs;

    // A block is active within 20 LU of the reference.
    const double gate = std::pow (10.0, (refLufs + 0.691 - 20.0) / 10.0);
    // The gate is a mean square like the blocks: adding 0.691 undoes the offset in the LUFS
    // formula. A reference of -23 LUFS puts it at about 5.9e-5.
    std::vector<bool> active ((size_t) nb);
    int activeCount = 0;
    for (int b = 0; b < nb; ++b)
    {
        active[(size_t) b] = blocks[(size_t) b] > gate;
        activeCount += active[(size_t) b] ? 1 : 0;
    }
    p.activeSeconds = (float) (activeCount * 0.1);

    p.crestDb = crestDbOf (mono);

    // Needs the reference loudness for its gate and its level shift, so it cannot move ahead of
    // the loudness pass.
    const SpectrumFigures spectrum = measureSpectrum (mono, sampleRate, refLufs, poll);
    if (poll.stopped())
        return cancelledProfile();
    p.tonalDb = spectrum.tonalDb;
    p.sibilanceRatioDb = spectrum.sibilanceRatioDb;
    const float top = *std::max_element (p.tonalDb.begin(), p.tonalDb.end());
    p.bandBreadth =
        (int) std::count_if (p.tonalDb.begin(), p.tonalDb.end(), [top] (float v) { return v > top - 30.0f; });

    const RoomFigures room = measureRoom (mono, sampleRate);
    p.wetRatio = room.wetRatio;
    p.decayEstimateS = room.decayEstimateS;
    p.spaceConfidence = room.spaceConfidence;

    const double onsetRate = sibilantOnsetRate (mono, sampleRate, poll);
    if (poll.stopped())
        return cancelledProfile();
    p.sibTransientRate = (float) onsetRate;

    const auto estimates = pitch.finish ([&poll] { return poll.stopped(); });
    // A missing result and the latch are both tested, so a cancel during the last estimates is not
    // taken for a full track.
    if (! estimates || poll.stopped())
        return cancelledProfile();
    const PitchTrack track = pitchTrackOf (*estimates, pitch.hop(), sampleRate);
    // Adds the note seconds, which noteShareOf and figuresLack read below, so it must run before
    // them.
    analyzeTuneStyle (track, p);

    const std::vector<bool> voiced = voicedBlocks (track, nb);
    int voicedActive = 0;
    for (int b = 0; b < nb; ++b)
        voicedActive += voiced[(size_t) b] && active[(size_t) b] ? 1 : 0;
    p.voicedSeconds = (float) (voicedActive * 0.1);
    p.voicedFraction = activeCount > 0 ? (float) voicedActive / (float) activeCount : 0.0f;

    p.stVarianceLu = loudnessVarianceLu (blocks, voiced);
    // A variance of 1 LU or less gives 1, 2 LU gives 0.5, and 3 LU or more gives 0.
    p.density = std::clamp ((3.0f - p.stVarianceLu) * 0.5f, 0.0f, 1.0f);

    // Full confidence needs 4 s of active voice with sung notes over at least a fifth of it.
    const double noteShare = noteShareOf (p);
    if (figuresLack (p) != Lack::none)
        p.confidence = 0.0f;
    else
    {
        const double sourceWeight = source == Profile::acapella ? 0.9 : source == Profile::captured ? 0.8 : 0.55;
        // The three factors multiply: an accepted acapella with 3 s of active voice and a note
        // share of 0.2 gets 0.9 * 0.75 * 1 = 0.675.
        p.confidence = (float) (sourceWeight * std::min (p.activeSeconds * 0.25, 1.0) *
                                std::clamp (2.5 * noteShare + 0.5, 0.5, 1.0));
    }

    if (! isFinite (p))
    {
        // One non-finite figure discards the others too; the source stays, and confidence 0 makes
        // lackOf report a missing measurement.
        Profile unmeasurable;
        unmeasurable.source = source;
        return unmeasurable;
    }
    return p;
}

// Walks the track note by note: skips unvoiced estimates, grows a run around its running mean, and
// keeps runs that are long enough. Steadiness within the notes and the time between them are
// averaged per note and per transition.
void ProfileExtract::analyzeTuneStyle (const PitchTrack& track, Profile& profile)
{
    const auto& v = track.values;
    const int count = (int) v.size();
    const double frameS = track.secondsPerEstimate;
    // Without a usable track the neutral figures are set and noteSeconds stays as it was.
    if (count == 0 || ! (frameS > 0.0) || ! std::isfinite (frameS))
    {
        profile.wobbleCents = 30.0f;
        profile.transitionMs = 100.0f;
        profile.tuneStyle = 0;
        return;
    }

    const double frameMs = frameS * 1000.0;
    const double shortest = std::floor (150.0 / frameMs); // notes under 150 ms are ignored
    // At 10 ms per estimate a note needs 15. If the limit exceeds the track, count + 1 puts it out
    // of reach and avoids casting a huge number to int.
    const int minLength = shortest <= (double) count ? (int) shortest : count + 1;

    double noteSeconds = 0.0, wobbleSum = 0.0, transitionSum = 0.0;
    int notes = 0, transitions = 0, lastEnd = 0;
    double previousPitch = -1.0;
    int i = 0;
    while (i < count)
    {
        int start = i;
        while (start < count && v[(size_t) start] < 0.0f)
            ++start;
        if (start >= count)
            break;

        // A note holds while each next estimate stays within 0.6 semitone of the note's mean.
        int end = start;
        double sum = 0.0;
        if (v[(size_t) start] > 0.0f)
        {
            for (; end < count && v[(size_t) end] > 0.0f; ++end)
            {
                // The first estimate enters untested, as there is no mean yet. After 60, 60 and
                // 60.5 the mean is about 60.17, so 60.9 ends the note and becomes the start of the
                // next search.
                if (end > start && ! (std::abs (v[(size_t) end] - sum / (end - start)) < 0.6))
                    break;
                sum += v[(size_t) end];
            }
        }

        if (end - start >= minLength && end > start)
        {
            const double mean = sum / (end - start);
            double deviation = 0.0;
            for (int j = start; j < end; ++j)
                deviation += std::abs (v[(size_t) j] - mean);
            noteSeconds += frameS * (end - start);
            // The mean absolute deviation in cents; each note weighs the same, however long it is.
            wobbleSum += 100.0 * deviation / (end - start);
            ++notes;
            // Counts a move of more than 0.7 semitone with fewer than 20 estimates between the
            // notes. Notes that touch add a transition of 0 ms.
            if (previousPitch > 0.0 && std::abs (mean - previousPitch) > 0.7 && start - lastEnd < 20)
            {
                transitionSum += (start - lastEnd) * frameMs;
                ++transitions;
            }
            // Updated only by kept notes, so a run that is too short counts as part of the gap
            // around it.
            lastEnd = end;
            previousPitch = mean;
        }
        // Moves on by at least one estimate even if no run formed, which keeps the loop from
        // standing still.
        i = std::max (start + 1, end);
    }

    // Adds to the stored value, so the profile must arrive with noteSeconds at 0.
    profile.noteSeconds += (float) noteSeconds;
    profile.wobbleCents = notes > 0 ? (float) (wobbleSum / notes) : 30.0f;
    profile.transitionMs = transitions > 0 ? (float) (transitionSum / transitions) : 100.0f;
    // Less than 2 s of notes is judged natural. Otherwise a wobble under 12 cents gives 2, from 12
    // to under 14 gives 1, and more gives 0.
    if (profile.noteSeconds < 2.0f)
        profile.tuneStyle = 0;
    else
        profile.tuneStyle = profile.wobbleCents < 12.0f ? 2 : profile.wobbleCents < 14.0f ? 1 : 0;
}
} // namespace vlk::analysis
