#pragma once

#include "ClassicPath.h"
#include "NaturalPath.h"
#include "PitchTracker.h"
#include "kvd/DelayBuffer.h"

#include <array>
#include <vector>

namespace vlk::engine
{
// Pitch correction: detects the sung pitch, picks the nearest note that the key, the scale
// and the twelve note switches allow, and shifts toward it on the Classic path (4 samples of
// latency, also forced in Track mode) or the Natural path (ceil(rate / 80) samples, can also
// move the formants). Whatever is switched on, the output has the selected path's latency.
// Audio thread only (prepare on the preparing thread); the processor reads the readouts after
// each block.
class TuneStage
{
public:
    struct StageParams
    {
        bool tuneOn = true;
        int tunePath = 1; // 0 Classic, 1 Natural
        int tuneKey = 0;  // 0 = C
        int tuneScale = 0;
        std::array<bool, 12> tuneNote { true, true, true, true, true, true, true, true, true, true, true, true };
        float tuneAmount = 1.0f;   // 0..1 share of the correction applied
        float tuneSpeed = 0.5f;    // 0..1, 1 = fastest retune
        float tuneHumanize = 0.3f; // 0..1 tolerance for small deviations
        float tuneThroat = 0.0f;   // -1..1 formant shift of the Natural path
    };

    struct Readouts
    {
        float detectedHz = 0.0f; // last tracker estimate, 0 when unvoiced
        bool detectedVoiced = false;
        float correctionSemitones = 0.0f; // last correction that chose a note
    };

    // The Classic path's fixed delay in samples.
    static constexpr int classicLatency = ClassicPath::latency;

    int revision = 2;
    StageParams params;
    bool trackMode = false;

    // Sizes everything for the rate and channel count (1..2), allocating only when a size
    // changes, and returns to the first-block state (fades jump to their targets).
    void prepare (double sampleRate, int numChannels);
    void setRevision (int newRevision) { revision = newRevision; }
    void process (float* const* channels, int numSamples) noexcept;

    // ceil(sampleRate / 80): the Natural path's fixed delay.
    int naturalPeriod() const noexcept { return naturalDelay; }
    const Readouts& readouts() const noexcept { return out; }

    // Runs a settled block (correction on, no fade running) one sample at a time (the reference
    // form) instead of in stretches (the detector first, then the shifter in use); both give
    // the same output bit for bit.
    bool referenceForm = false;

    // The delay the current settings give once fades settle: naturalPeriod() on the Natural
    // path, classicLatency on the Classic path or in Track mode.
    int latency() const noexcept { return naturalSelected() ? naturalDelay : classicLatency; }

    // The Natural path is selected and Track mode is off.
    bool naturalSelected() const noexcept { return ! trackMode && params.tunePath == 1; }

    // The target note (MIDI) for a detected note `midi`, or -1 when no note is allowed;
    // `distance` receives the winner's distance before hysteresis. `heldNote` (-1 for none)
    // is kept while it is allowed and not more than 0.15 semitone further than the winner.
    static double chooseNote (double midi, double heldNote, const StageParams& p, double& distance) noexcept;

    // The humanised correction: those much smaller than 0.2 * humanize semitone are almost
    // cancelled, larger ones pass almost unchanged.
    static double humanize (double semitones, float humanizeAmount) noexcept;

private:
    double sampleRate = 48000.0;
    int channels = 2;
    PitchTracker tracker;
    Readouts out;
    ClassicPath classic;
    NaturalPath natural;
    int naturalDelay = 600;

    // The unprocessed input, read 4 and naturalDelay samples back.
    std::array<kvd::DelayBuffer, 2> dryRing;

    // Detector: 200 ms mid and side powers, two one-pole low-passes before the 2:1 decimation.
    float detectorCoeff = 0.0f;
    float midPower = 0.0f, sidePower = 0.0f;
    bool useSide = false;
    float lowpass1 = 0.0f, lowpass2 = 0.0f;
    bool decimatePhase = false;

    double targetRatio = 1.0; // pitch ratio the last estimate asked for
    double ratio = 1.0;       // the ratio in use, gliding toward targetRatio
    double ratioCoeff = 0.01; // per sample
    double period = 0.0;      // input period in samples at the full rate; 0 = none
    double heldNote = -1.0;   // MIDI note of the current target; -1 = none

    // Per sample, 10 ms: the glide back to a ratio of 1 when no note is corrected.
    double quickRatioCoeff = 0.01;

    float onFade = 0.0f;   // 0..1: off .. on
    float pathFade = 0.0f; // 0..1: Classic .. Natural
    float fadeStep = 0.0f; // both fades take 10 ms
    bool firstBlock = true;

    float stereoDetectorInput (const float* x) noexcept;
    float alikeDetectorInput (float x) noexcept;
    // One sample into the detector and the tracker (a new estimate when one is due), and the
    // ratio's glide; `alike` when both channels hold the same bits and the side power rests.
    template <int numChannels, bool alike = false> void detectAndGlide (const float* x) noexcept;
    template <int numChannels> void processSamples (float* const* ch, int numSamples) noexcept;
    template <int numChannels> void processSettled (float* const* ch, int numSamples) noexcept;
    template <int numChannels, bool alike> void settledStretch (float* const* c, int n, double throat) noexcept;
    bool settled() const noexcept;

    static constexpr int kStretch = 64;
    double stretchRatio[kStretch] {}, stretchPeriod[kStretch] {};
    void newEstimate() noexcept;
};
} // namespace vlk::engine
