#pragma once

#include "comp/GainComputer.h"
#include "dsp/Float4.h"
#include "dsp/LinearRamp.h"
#include "dsp/Tdf2Section.h"

#include <array>

namespace vlk::engine
{
// Two compressor units in series: unit 0 the FET (fast, bright), unit 1 the Opto (smooth,
// program-dependent), each automatic (amount, speed) or manual, with its own saturation, a
// parallel blend and 10 ms on/off and manual-switch crossfades. The owner runs the control
// grid (VelkorEngine::runCompress): beginBlock per unit, controlTick at every control period
// (64 samples, 512 at revision 1) and runUnit over the chunks between ticks.
// Audio thread only (prepare from the owner's prepare); readouts are copied out after a block.
class CompressStage
{
public:
    struct StageParams
    {
        bool on = true;
        float amount = 0.35f; // 0..1
        float speed = 0.7f;   // 0..1
        float blend = 1.0f;   // 0..1, share of the compressed signal
        bool manual = false;
        float thresh = -24.0f; // dB
        float ratio = 4.0f;
        float knee = 6.0f;      // dB
        float attack = 1.0f;    // ms
        float release = 120.0f; // ms
        float scHp = 100.0f;    // Hz, off at 21 Hz and below
    };

    struct Readouts
    {
        std::array<float, 2> gainChangeDb {}; // FET, Opto: dB, at most 0
    };

    int revision = 2;
    std::array<StageParams, 2> params { StageParams {}, StageParams { true, 0.3f, 0.3f, 1.0f, false, -24.0f, 2.5f, 6.0f,
                                                                      10.0f, 400.0f, 100.0f } };

    void prepare (double sampleRate, int numChannels);
    // The engine's revision hand-over: the side-chain filters are redesigned at the next
    // block, the laws and ballistics follow at the next control tick.
    void setRevision (int newRevision);

    // First block after prepare: both units snap to their settings without fades or ramps.
    bool primed() const noexcept { return firstBlockDone; }
    void prime();

    void beginBlock (int unit, comp::Mode mode, const StageParams& p);
    void controlTick (int unit, comp::Mode mode, const StageParams& p);
    void runUnit (int unit, comp::Mode mode, const StageParams& p, float* const* ch, int start, int count);

    // The control grid: samples until the next tick (0 or less: a tick is due), and the
    // period a tick starts.
    int countdown() const noexcept { return controlCountdown; }
    int controlPeriod() const noexcept { return revision >= 2 ? 64 : 512; }
    void startControlPeriod() noexcept { controlCountdown = controlPeriod(); }
    void consume (int samples) noexcept { controlCountdown -= samples; }

    Readouts readouts() const noexcept { return { { units[0].gainChangeDb, units[1].gainChangeDb } }; }

    // Runs every frame through the per-frame routine (the reference form) instead of a steady
    // run's passes over many frames; both give the same output bit for bit.
    bool referenceForm = false;

private:
    using Ramp = dsp::LinearRamp;

    struct Ballistics
    {
        float attackSeconds, releaseSeconds;
        int kind;
    };

    // A retention coefficient and the time it was worked out for: a control tick whose time
    // has not moved takes the coefficient again instead of its exponential.
    struct Retention
    {
        float seconds = -1.0f, coeff = 0.0f;
    };

    struct Lane
    {
        bool manual = false, rev2Law = false;
        int kind = 0; // 0 FET automatic, 1 Opto automatic, 3 manual

        // Legacy detector (dB) and its program memory.
        float detectorDb = -100.0f, optoFastDb = -100.0f, optoSlowDb = -100.0f;
        float compressionShare = 0.0f, optoAverageGrDb = 0.0f;
        // Legacy coefficients (retention per sample).
        float attack = 0, release = 0, optoFastRelease = 0, optoSlowRelease = 0;

        // Revision 2 detector: held and smoothed reduction (dB >= 0), program share z.
        float y1 = 0, y2 = 0, z = 0, attack2 = 0, release2 = 0;

        float lastGainDb = 0.0f;

        // The automatic ballistics of the last control tick and the speed and mode they are
        // for; the retentions of the last tick (attack, release, the Opto's fast and slow release).
        Ballistics autoBallistics { 0.0f, 0.0f, 0 };
        float autoSpeed = -1.0f;
        int autoMode = -1;
        Retention attackMemo, releaseMemo, fastMemo, slowMemo;
        // The level (linear) below which the held law's curve is surely flat, and the knee's
        // start (dB) it is for.
        float quietLevel = 0.0f, quietKneeDb = 0.0f;

        dsp::SectionCoeffs<float> hp;
        std::array<dsp::SectionState<float>, 2> hpState {};

        Ramp driveDb, makeupDb, sideDezerBoostDb, threshDb, ratio, kneeDb;
        // Linear drive, makeup and side-chain gains for the ramps' present values.
        float driveGain = 1, makeupGain = 1, sideChainGain = 1;
        // The Opto clip's shape factor and the offset it removes, tanh (0.15 k).
        float clipK = 0, clipOffset = 0;

        bool rampsRunning() const noexcept
        {
            return driveDb.running() || makeupDb.running() || sideDezerBoostDb.running() || threshDb.running() ||
                   ratio.running() || kneeDb.running();
        }
    };

    struct Unit
    {
        std::array<Lane, 2> lanes {};
        int activeLane = 0;
        float onFade = 1.0f;
        bool latchedOn = true;
        int warmUp = 0;
        float laneFade = 1.0f;
        bool laneFadeRising = true;
        Ramp blend;
        float gainChangeDb = 0.0f;
        float designedScHp = -1.0f;

        bool idle() const noexcept { return ! latchedOn && onFade <= 0.0f; }
        bool laneFadeSettled() const noexcept { return laneFadeRising ? laneFade >= 1.0f : laneFade <= 0.0f; }
    };

    double sampleRate = 48000.0;
    int channels = 2;
    int rampSamples = 960;
    float fadeStep = 0.0f; // per sample: the on/off and manual-switch fades take 10 ms
    int controlCountdown = 0;
    bool firstBlockDone = false;
    // Retentions per sample: the program share (z, compressionShare) rises in 80 ms and falls
    // in 400 ms, the Opto's average reduction rises in 0.5 s and falls in 6 s.
    float riseCoeff = 0, fallCoeff = 0, grRise = 0, grFall = 0;
    std::array<Unit, 2> units {};

    void resetLane (Lane& lane) const noexcept;
    void initLane (Lane& lane, int unit, comp::Mode mode, const StageParams& p) const noexcept;
    void configureLane (Lane& lane, comp::Mode mode, const StageParams& p, bool ramped) const noexcept;
    void updateScHp (Unit& u, float scHp) const noexcept;
    Ballistics ballistics (const Lane& lane, comp::Mode mode, const StageParams& p) const noexcept;
    float retentionOf (Retention& memo, float seconds) const noexcept;
    void setBallistics (Lane& lane, int unit, comp::Mode mode, const StageParams& p) const noexcept;
    // The law keyToGr follows: the lane's own, read every frame, or one a steady run knows
    // for all its frames (the defaults': the FET's held law, the Opto's legacy detector).
    enum KeyLaw
    {
        ownLaw,
        heldFet,
        optoDetector
    };
    template <KeyLaw law = ownLaw> float keyToGr (Lane& lane, comp::Mode mode, float levelDb) const noexcept;
    template <KeyLaw law> float keyRun (Lane& lane, comp::Mode mode, float* levelDb, int n, float meter) const noexcept;
    template <bool stereo> float sideChainDb (Lane& lane, bool useHp, float x0, float x1) const noexcept;
    template <comp::Mode mode, bool stereo>
    void laneOutput (Lane& lane, float g, float x0, float x1, float& w0, float& w1) const noexcept;
    template <comp::Mode mode, bool stereo>
    float laneSample (Lane& lane, bool useHp, float x0, float x1, float& w0, float& w1) const noexcept;
    float quietLevel (Lane& lane, comp::Mode mode) const noexcept;
    template <bool stereo>
    void sideChainLevels (Lane& lane, bool useHp, const float* left, const float* right, int n, float* levelDb,
                          float quiet) const noexcept;
    // The clip's shape for four frames: the FET's a, q and output scale, the Opto's k, offset
    // and output scale (see laneOutput).
    struct Shape4
    {
        dsp::Float4 first, second, scale;
    };
    template <comp::Mode mode> Shape4 clipShape4 (const Lane& lane, dsp::Float4 g) const noexcept;
    template <comp::Mode mode, bool stereo>
    void laneOutput4 (Lane& lane, dsp::Float4 g, const Shape4& rest, float* left, float* right, float b,
                      float o) const noexcept;
    // A unit that is on, faded in, settled and not ramping: no fade or ramp bookkeeping.
    template <comp::Mode mode, bool stereo>
    void runSteady (Unit& u, bool useHp, float* const* ch, int start, int count) const noexcept;
    template <comp::Mode mode, bool stereo>
    void runChunk (Unit& u, bool useHp, float* const* ch, int start, int count) const noexcept;
};
} // namespace vlk::engine
