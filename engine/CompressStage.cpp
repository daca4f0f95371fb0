#include "CompressStage.h"

#include "dsp/FastTanh.h"
#include "dsp/Float4Memory.h"
#include "dsp/Smoothing.h"
#include "dsp/VectorMath.h"
#include "qirel/SectionDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vlk::engine
{
namespace
{
    // Linear gain of a level in dB; 0 at -100 dB or below, and exactly 1 at 0 dB without the call.
    float dbToGain (float db) noexcept
    {
        if (db == 0.0f)
            return 1.0f;
        return db > -100.0f ? std::exp2 (db * 0.16609640474f) : 0.0f;
    }

    // 20 log10 (level) for a level above 0, through the cheaper base-2 logarithm.
    float levelToDb (float level) noexcept
    {
        return 6.0205999133f * std::log2 (level);
    }

    // dsp::retentionCoeff, and 0 (instant) for a time of 0 or below.
    float retention (double seconds, double rate) noexcept
    {
        return seconds > 0.0 ? dsp::retentionCoeff (seconds, rate) : 0.0f;
    }

    // A level surely under -100 dB (the side chain's floor), with a margin far beyond the
    // logarithm's roundings.
    constexpr float kSilentLevel = 0.999e-5f;

    comp::Mode curveOf (bool manual, comp::Mode mode) noexcept
    {
        return manual ? comp::manual : mode;
    }

    // Four frames side by side: each helper does lane by lane what its scalar namesake does.
    using dsp::abs4;
    using dsp::Float4;
    using dsp::load4;
    using dsp::store4;

    Float4 splat (float v) noexcept
    {
        return Float4 { v, v, v, v };
    }

    Float4 min4 (Float4 a, Float4 b) noexcept // std::min
    {
        return b < a ? b : a;
    }

    Float4 max4 (Float4 a, Float4 b) noexcept // std::max
    {
        return a < b ? b : a;
    }

    Float4 clamp4 (Float4 v, float lo, float hi) noexcept // std::clamp
    {
        return v < lo ? splat (lo) : (hi < v ? splat (hi) : v);
    }

    bool allOf (dsp::Int4 mask) noexcept
    {
#if defined(__SSE__)
        return _mm_movemask_ps ((__m128) mask) == 15;
#else
        return mask[0] && mask[1] && mask[2] && mask[3];
#endif
    }

    // dsp::fastTanh: its series for four small lanes at once, otherwise lane by lane.
    Float4 fastTanh4 (Float4 x) noexcept
    {
        if (allOf (abs4 (x) < 0.125f))
        {
            const Float4 x2 = x * x;
            return x * (1.0f + x2 * (-1.0f / 3.0f + x2 * (2.0f / 15.0f + x2 * (-17.0f / 315.0f))));
        }
        return Float4 { dsp::fastTanh (x[0]), dsp::fastTanh (x[1]), dsp::fastTanh (x[2]), dsp::fastTanh (x[3]) };
    }

    // dbToGain lane by lane. exp2 (+-0) is exactly 1, so a lane of 0 dB needs no shortcut here.
    Float4 dbToGain4 (Float4 db) noexcept
    {
        const Float4 e = db * 0.16609640474f;
        return db > -100.0f ? Float4 { std::exp2 (e[0]), std::exp2 (e[1]), std::exp2 (e[2]), std::exp2 (e[3]) }
                            : Float4 {};
    }
} // namespace

void CompressStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = std::clamp (numChannels, 1, 2);
    rampSamples = std::max (1, (int) std::lround (0.02 * sampleRate));
    riseCoeff = retention (0.08, sampleRate);
    fallCoeff = retention (0.4, sampleRate);
    grRise = retention (0.5, sampleRate);
    grFall = retention (6.0, sampleRate);
    fadeStep = (float) (1.0 / std::max (0.01 * sampleRate, 1.0));

    for (auto& u : units)
    {
        u = Unit {};
        u.blend.snap (1.0f);
    }
    controlCountdown = 0;
    firstBlockDone = false;
}

void CompressStage::setRevision (int newRevision)
{
    revision = newRevision;
    for (auto& u : units)
        u.designedScHp = -1.0f;
}

void CompressStage::resetLane (Lane& lane) const noexcept
{
    lane.detectorDb = lane.optoFastDb = lane.optoSlowDb = -100.0f;
    lane.compressionShare = lane.optoAverageGrDb = 0.0f;
    lane.y1 = lane.y2 = lane.z = 0.0f;
    lane.lastGainDb = 0.0f;
    lane.hpState = {};
}

void CompressStage::configureLane (Lane& lane, comp::Mode mode, const StageParams& p, bool ramped) const noexcept
{
    float drive = 0.0f, makeup = 0.0f, boost = 0.0f;
    if (! lane.manual && mode == comp::fet)
    {
        drive = 18.0f * p.amount;
        makeup = -0.65f * drive;
    }
    else if (! lane.manual)
    {
        makeup = 4.0f * p.amount;
        boost = 30.0f * p.amount;
    }

    auto set = [this, ramped] (Ramp& r, float value)
    {
        if (! ramped)
            r.snap (value);
        else if (dsp::isDifferent (value, r.target))
            r.retarget (value, rampSamples);
    };
    set (lane.driveDb, drive);
    set (lane.makeupDb, makeup);
    set (lane.sideDezerBoostDb, boost);
    set (lane.threshDb, p.thresh);
    set (lane.ratio, p.ratio);
    set (lane.kneeDb, p.knee);

    lane.driveGain = dbToGain (lane.driveDb.current);
    lane.makeupGain = dbToGain (lane.makeupDb.current);
    lane.sideChainGain = lane.driveGain * dbToGain (lane.sideDezerBoostDb.current);
}

// A fresh lane for a setting: cleared detector, the law of the revision, settings without ramps.
void CompressStage::initLane (Lane& lane, int unit, comp::Mode mode, const StageParams& p) const noexcept
{
    resetLane (lane);
    lane.manual = p.manual;
    lane.rev2Law = revision > 1 && (unit == 0 || p.manual);
    configureLane (lane, mode, p, false);
}

void CompressStage::updateScHp (Unit& u, float scHp) const noexcept
{
    if (! dsp::isDifferent (scHp, u.designedScHp))
        return;
    u.designedScHp = scHp;
    const auto d = qirel::sectionCoeffs (qirel::highPass, scHp, 0.0f, 0.707f, revision >= 2 ? 0 : 4, 0, sampleRate);
    for (auto& lane : u.lanes)
        lane.hp = qirel::normalised (d);
}

CompressStage::Ballistics CompressStage::ballistics (const Lane& lane, comp::Mode mode,
                                                     const StageParams& p) const noexcept
{
    if (lane.manual)
        return { p.attack * 0.001f, p.release * 0.001f, 3 };
    if (mode == comp::fet)
    {
        const float s = std::clamp (1.0f - p.speed, 0.0f, 1.0f);
        return { std::pow (40.0f, s) * 0.00002f, std::pow (22.0f, s) * 0.05f, 0 };
    }
    const float f = p.speed < 0.0f ? 1.5157166f : std::pow (2.0f, 2.0f * (0.3f - std::min (p.speed, 1.0f)));
    return { 0.01f * f, 0.06f * f, 1 };
}

float CompressStage::retentionOf (Retention& memo, float seconds) const noexcept
{
    if (seconds != memo.seconds)
    {
        memo.seconds = seconds;
        memo.coeff = retention (seconds, sampleRate);
    }
    return memo.coeff;
}

void CompressStage::setBallistics (Lane& lane, int unit, comp::Mode mode, const StageParams& p) const noexcept
{
    if (! lane.manual && (p.speed != lane.autoSpeed || mode != lane.autoMode))
    {
        lane.autoBallistics = ballistics (lane, mode, p);
        lane.autoSpeed = p.speed;
        lane.autoMode = mode;
    }
    const auto b = lane.manual ? ballistics (lane, mode, p) : lane.autoBallistics;
    lane.kind = b.kind;

    const bool law2 = revision >= 2 && (unit == 0 || lane.manual);
    if (law2 && ! lane.rev2Law)
    {
        lane.y1 = lane.y2 = std::max (-lane.lastGainDb, 0.0f);
        lane.z = 0.0f;
    }
    else if (! law2 && lane.rev2Law)
        lane.detectorDb = lane.optoFastDb = lane.optoSlowDb = -100.0f;
    lane.rev2Law = law2;

    if (law2)
    {
        const float r = b.kind == 0 ? b.releaseSeconds * (0.4f + 0.6f * lane.z) : b.releaseSeconds;
        lane.attack2 = retentionOf (lane.attackMemo, b.attackSeconds);
        lane.release2 = retentionOf (lane.releaseMemo, r);
        return;
    }

    lane.attack = retentionOf (lane.attackMemo, b.attackSeconds);
    if (b.kind == 0)
        lane.release = retentionOf (lane.releaseMemo, b.releaseSeconds * (1.2f * lane.compressionShare + 0.4f));
    else if (b.kind == 1)
    {
        // The slow release stretches up to five times with the average reduction (15 dB).
        const float q = lane.optoAverageGrDb;
        const float m = q < 0.0f ? 1.0f : 1.0f + 4.0f * std::min (q / 15.0f, 1.0f);
        lane.optoFastRelease = retentionOf (lane.fastMemo, b.releaseSeconds);
        lane.optoSlowRelease = retentionOf (lane.slowMemo, (b.releaseSeconds / 0.06f) * m);
    }
    else
        lane.release = retentionOf (lane.releaseMemo, b.releaseSeconds);
}

template <CompressStage::KeyLaw law>
inline float CompressStage::keyToGr (Lane& lane, comp::Mode mode, float levelDb) const noexcept
{
    const auto curve = law == heldFet ? comp::fet : law == optoDetector ? comp::opto : curveOf (lane.manual, mode);
    const float thresh = lane.threshDb.current, ratio = lane.ratio.current, knee = lane.kneeDb.current;

    if (law == heldFet || (law == ownLaw && lane.rev2Law))
    {
        // Instant attack into the held reduction, release toward the curve, then the attack
        // time smooths it; z follows whether the unit is compressing (for the FET release).
        const float r = -comp::computeGainDb (curve, levelDb, thresh, ratio, knee);
        lane.y1 = r >= lane.y1 ? r : lane.release2 * lane.y1 + (1.0f - lane.release2) * r;
        lane.y2 = (1.0f - lane.attack2) * lane.y1 + lane.attack2 * lane.y2;
        const float t = lane.y2 > 0.5f ? 1.0f : 0.0f;
        lane.z = t + (lane.z - t) * (t > lane.z ? riseCoeff : fallCoeff);
        lane.lastGainDb = -lane.y2;
        return lane.lastGainDb;
    }

    const float level = std::clamp (levelDb, -100.0f, 40.0f);
    float detector;
    if (law == optoDetector || (law == ownLaw && lane.kind == 1))
    {
        auto& fast = lane.optoFastDb;
        auto& slow = lane.optoSlowDb;
        fast = level + (fast - level) * (fast < level ? lane.attack : lane.optoFastRelease);
        slow = level + (slow - level) * (slow < level ? lane.attack : lane.optoSlowRelease);
        detector = 0.55f * fast + 0.45f * slow;
        // The average reduction (of the previous sample) stretches the slow release.
        const float target = std::max (-lane.lastGainDb, 0.0f);
        auto& q = lane.optoAverageGrDb;
        q = target + (q - target) * (target > q ? grRise : grFall);
    }
    else
    {
        auto& d = lane.detectorDb;
        d = level + (d - level) * (d < level ? lane.attack : lane.release);
        detector = d;
        // How much of the time the lane compresses; it lengthens the FET release.
        const float target = lane.lastGainDb < -0.5f ? 1.0f : 0.0f;
        auto& share = lane.compressionShare;
        share = target + (share - target) * (target > share ? riseCoeff : fallCoeff);
    }
    lane.lastGainDb = comp::computeGainDb (curve, detector, thresh, ratio, knee);
    return lane.lastGainDb;
}

// The side chain of one frame: drive and boost, the optional high-pass, the level in dB.
template <bool stereo>
inline float CompressStage::sideChainDb (Lane& lane, bool useHp, float x0, float x1) const noexcept
{
    float s0 = x0 * lane.sideChainGain;
    float s1 = stereo ? x1 * lane.sideChainGain : 0.0f;
    if (useHp)
    {
        const auto& c = lane.hp;
        auto& st = lane.hpState;
        if (! stereo)
            s0 = st[0].process (c, s0);
        else if (s0 == s1 && st[0].s1 == st[1].s1 && st[0].s2 == st[1].s2)
        {
            // Identical channels: the second filter would compute the same.
            s0 = s1 = st[0].process (c, s0);
            st[1] = st[0];
        }
        else
        {
            s0 = st[0].process (c, s0);
            s1 = st[1].process (c, s1);
        }
    }

    const float level = ! stereo || s0 == s1 ? std::abs (s0) : std::sqrt ((s0 * s0 + s1 * s1) * 0.5f);
    const float levelDb = level > 0.0f ? levelToDb (level) : -100.0f;
    return levelDb >= -100.0f && levelDb < 1e6f ? levelDb : -100.0f; // a non-finite input keys nothing
}

// The audio of one frame for the gain change g (dB): drive, gain change, the unit's own
// saturation and makeup, per channel.
template <comp::Mode mode, bool stereo>
inline void CompressStage::laneOutput (Lane& lane, float g, float x0, float x1, float& w0, float& w1) const noexcept
{
    const float gain = lane.driveGain * dbToGain (g);

    if constexpr (mode == comp::fet)
    {
        // Asymmetric soft clip: the square term adds even harmonics.
        const float sigma = std::min (-g * 0.015f + std::max (lane.driveDb.current, 0.0f) * 0.02f + 0.25f, 3.0f);
        const float a = std::max (0.5f * sigma, 0.05f), q = 0.08f * sigma;
        const float scale = lane.makeupGain / a;
        auto sat = [a, q, gain, scale] (float x)
        {
            const float v = std::clamp (x * gain, -8.0f, 8.0f);
            return dsp::fastTanh (a * (q * v * v + v)) * scale;
        };
        w0 = sat (x0);
        // Identical channels (a mono voice on a stereo track) saturate alike.
        w1 = ! stereo ? 0.0f : x1 == x0 ? w0 : sat (x1);
    }
    else
    {
        // Biased soft clip with its offset removed.
        const float sigma = std::min (-g * 0.008f + 0.12f, 3.0f);
        const float k = std::max (0.3f * sigma, 0.05f);
        if (k != lane.clipK)
        {
            lane.clipK = k;
            lane.clipOffset = dsp::fastTanh (0.15f * k);
        }
        const float offset = lane.clipOffset;
        const float scale = lane.makeupGain / k;
        auto sat = [k, offset, gain, scale] (float x)
        {
            const float v = std::clamp (x * gain, -8.0f, 8.0f);
            return (dsp::fastTanh (k * (v + 0.15f)) - offset) * scale;
        };
        w0 = sat (x0);
        // Identical channels (a mono voice on a stereo track) saturate alike.
        w1 = ! stereo ? 0.0f : x1 == x0 ? w0 : sat (x1);
    }
}

// One frame through a lane: ramps step, the side chain keys the gain change (returned, dB),
// and the audio follows.
template <comp::Mode mode, bool stereo>
float CompressStage::laneSample (Lane& lane, bool useHp, float x0, float x1, float& w0, float& w1) const noexcept
{
    if (lane.rampsRunning())
    {
        for (auto* r :
             { &lane.driveDb, &lane.makeupDb, &lane.sideDezerBoostDb, &lane.threshDb, &lane.ratio, &lane.kneeDb })
            r->advance();
        lane.driveGain = dbToGain (lane.driveDb.current);
        lane.makeupGain = dbToGain (lane.makeupDb.current);
        lane.sideChainGain = lane.driveGain * dbToGain (lane.sideDezerBoostDb.current);
    }
    const float g = keyToGr (lane, mode, sideChainDb<stereo> (lane, useHp, x0, x1));
    laneOutput<mode, stereo> (lane, g, x0, x1, w0, w1);
    return g;
}

void CompressStage::prime()
{
    for (int i = 0; i < 2; ++i)
    {
        auto& u = units[(size_t) i];
        const auto& p = params[(size_t) i];
        const auto mode = i == 0 ? comp::fet : comp::opto;
        u.latchedOn = p.on;
        u.onFade = p.on ? 1.0f : 0.0f;
        u.warmUp = 0;
        u.activeLane = 0;
        u.laneFade = 1.0f;
        u.laneFadeRising = true;
        initLane (u.lanes[0], i, mode, p);
        u.blend.snap (std::clamp (p.blend, 0.0f, 1.0f));
    }
    firstBlockDone = true;
}

void CompressStage::beginBlock (int unit, comp::Mode mode, const StageParams& p)
{
    auto& u = units[(size_t) unit];

    if (p.on != u.latchedOn)
    {
        if (p.on && u.onFade <= 0.0f)
        {
            // From fully off: prime the detector while the audio passes dry, then fade in.
            auto& lane = u.lanes[(size_t) u.activeLane];
            initLane (lane, unit, mode, p);
            u.laneFade = u.laneFadeRising ? 1.0f : 0.0f;
            u.blend.snap (std::clamp (p.blend, 0.0f, 1.0f));
            updateScHp (u, p.scHp);
            setBallistics (lane, unit, mode, p);
            const double attack = ballistics (lane, mode, p).attackSeconds;
            const double primeSeconds = lane.rev2Law ? std::min (3.0 * attack, 0.02) : std::min (5.0 * attack, 0.04);
            u.warmUp = (int) std::lround (primeSeconds * sampleRate);
        }
        u.latchedOn = p.on;
    }

    if (u.idle())
        return;

    auto* active = &u.lanes[(size_t) u.activeLane];
    if (p.manual != active->manual)
    {
        auto& old = *active;
        auto& next = u.lanes[(size_t) (1 - u.activeLane)];
        if (u.laneFadeSettled() || next.manual != p.manual)
        {
            const float oldProduct = old.sideChainGain;
            initLane (next, unit, mode, p);
            // The filter is linear: scaled states are those it would hold at the new gain.
            if (oldProduct > 0.0f)
            {
                const float scale = next.sideChainGain / oldProduct;
                for (size_t c = 0; c < 2; ++c)
                {
                    next.hpState[c].s1 = old.hpState[c].s1 * scale;
                    next.hpState[c].s2 = old.hpState[c].s2 * scale;
                }
            }
            if (next.rev2Law)
            {
                next.y1 = next.y2 = std::max (-old.lastGainDb, 0.0f);
                next.z = old.rev2Law ? old.z : 0.0f;
            }
            next.lastGainDb = old.lastGainDb;
            setBallistics (next, unit, mode, p);
            u.laneFade = 0.0f;
        }
        else
            u.laneFade = 1.0f - u.laneFade; // back to the lane still fading out
        u.activeLane = 1 - u.activeLane;
        u.laneFadeRising = true;
        active = &u.lanes[(size_t) u.activeLane];
    }

    updateScHp (u, p.scHp);
    if (const float blend = std::clamp (p.blend, 0.0f, 1.0f); dsp::isDifferent (blend, u.blend.target))
        u.blend.retarget (blend, rampSamples);
    configureLane (*active, mode, p, true);
}

void CompressStage::controlTick (int unit, comp::Mode mode, const StageParams& p)
{
    auto& u = units[(size_t) unit];
    if (u.idle())
        return;

    auto tick = [&] (Lane& lane)
    {
        for (auto& st : lane.hpState)
            st.flush();
        for (auto* v : { &lane.y1, &lane.y2, &lane.z, &lane.compressionShare, &lane.optoAverageGrDb })
            dsp::flushTiny (*v);
        setBallistics (lane, unit, mode, p);
    };
    tick (u.lanes[(size_t) u.activeLane]);
    if (! u.laneFadeSettled())
        tick (u.lanes[(size_t) (1 - u.activeLane)]);
}

// For the held law (revision 2): a side-chain level below which the lane's curve gives no
// gain change whatever the level's exact value in dB, with a margin far beyond the roundings of
// the logarithm. The legacy law's detector smooths the levels in dB, so only levels that read as
// the floor of -100 dB whatever their logarithm (silence) are alike to it.
float CompressStage::quietLevel (Lane& lane, comp::Mode mode) const noexcept
{
    if (! lane.rev2Law)
        return kSilentLevel;
    const auto curve = curveOf (lane.manual, mode);
    const float knee = lane.kneeDb.current, thresh = lane.threshDb.current;
    // Where each curve's knee starts: computeGainDb is exactly 0 at any level below.
    const float kneeStartDb = curve == comp::fet    ? -21.5f
                              : curve == comp::opto ? -16.0f
                              : knee < 0.01f        ? thresh
                                                    : thresh - 0.5f * knee;
    if (kneeStartDb != lane.quietKneeDb || lane.quietLevel == 0.0f)
    {
        lane.quietKneeDb = kneeStartDb;
        const double level = std::pow (10.0, kneeStartDb / 20.0) * 0.999;
        lane.quietLevel = level > 0.0 ? (float) std::min (level, 1e30) : 0.0f;
    }
    return lane.quietLevel;
}

// The side chain of up to 64 frames, as sideChainDb frame by frame: both channels' high-passes
// side by side (identical channels give identical lanes), then the levels in dB. Four frames all
// under `quiet` (see quietLevel) take -100 dB without their logarithms: the curve reads them alike.
template <bool stereo>
void CompressStage::sideChainLevels (Lane& lane, bool useHp, const float* left, const float* right, int n,
                                     float* levelDb, float quiet) const noexcept
{
    std::array<float, 64> s0, s1;
    const float gain = lane.sideChainGain;
    const int groups = n / 4;

    // The levels in dB of frames 4 g to 4 g + 3.
    auto levelsOf = [&s0, &s1, levelDb, quiet] (int g) noexcept
    {
        const int j = 4 * g;
        const Float4 a = load4 (s0.data() + j), b = load4 (s1.data() + j);
        const Float4 level = ! stereo ? abs4 (a) : a == b ? abs4 (a) : dsp::sqrt4 ((a * a + b * b) * 0.5f);
        if (allOf (level < quiet))
        {
            store4 (levelDb + j, splat (-100.0f));
            return;
        }
        // A level of 0 gives -inf and a non-finite one inf or NaN: all fail the test below
        // and key nothing, as in sideChainDb.
        const Float4 db = 6.0205999133f * Float4 { std::log2 (level[0]), std::log2 (level[1]), std::log2 (level[2]),
                                                   std::log2 (level[3]) };
        store4 (levelDb + j, ((db >= -100.0f) & (db < 1e6f)) ? db : splat (-100.0f));
    };

    int done = 0; // groups whose levels are worked out
    if (useHp)
    {
        const auto& c = lane.hp;
        auto& st = lane.hpState;
        // Lanes 0 and 1 carry the channels; 2 and 3 whatever the loads put there, never read.
        Float4 z1 { st[0].s1, st[1].s1, 0.0f, 0.0f }, z2 { st[0].s2, st[1].s2, 0.0f, 0.0f };
        auto step = [&c, &z1, &z2] (Float4 x) noexcept
        {
            const Float4 y = c.b0 * x + z1;
            z1 = c.b1 * x - c.a1 * y + z2;
            z2 = c.b2 * x - c.a2 * y;
            return y;
        };
        // Four frames' channels in pairs, and the four outputs back to one vector per channel.
        auto filter = [&] (int g) noexcept
        {
            const int j = 4 * g;
            const Float4 l = load4 (left + j) * gain, r = stereo ? load4 (right + j) * gain : Float4 {};
            const Float4 lo = __builtin_shufflevector (l, r, 0, 4, 1, 5),
                         hi = __builtin_shufflevector (l, r, 2, 6, 3, 7);
            const Float4 ya = step (lo), yb = step (__builtin_shufflevector (lo, lo, 2, 3, 2, 3));
            const Float4 yc = step (hi), yd = step (__builtin_shufflevector (hi, hi, 2, 3, 2, 3));
            const Float4 ab = __builtin_shufflevector (ya, yb, 0, 4, 1, 5),
                         cd = __builtin_shufflevector (yc, yd, 0, 4, 1, 5);
            store4 (s0.data() + j, __builtin_shufflevector (ab, cd, 0, 1, 4, 5));
            store4 (s1.data() + j, __builtin_shufflevector (ab, cd, 2, 3, 6, 7));
        };
        // The filters' recursion runs half the frames ahead of the logarithms, and the two
        // overlap in one loop.
        const int ahead = (groups + 1) / 2;
        for (int g = 0; g < ahead; ++g)
            filter (g);
        for (; done + ahead < groups; ++done)
        {
            filter (done + ahead);
            levelsOf (done);
        }
        for (int j = 4 * groups; j < n; ++j)
        {
            const Float4 y = step (Float4 { left[j], stereo ? right[j] : 0.0f, 0.0f, 0.0f } * gain);
            s0[(size_t) j] = y[0];
            s1[(size_t) j] = y[1];
        }
        st[0] = { z1[0], z2[0] };
        if (stereo)
            st[1] = { z1[1], z2[1] };
    }
    else
        for (int j = 0; j < n; ++j)
        {
            s0[(size_t) j] = left[j] * gain;
            s1[(size_t) j] = stereo ? right[j] * gain : 0.0f;
        }

    for (; done < groups; ++done)
        levelsOf (done);
    for (int j = 4 * groups; j < n; ++j)
    {
        const float a = s0[(size_t) j], b = s1[(size_t) j];
        const float level = ! stereo || a == b ? std::abs (a) : std::sqrt ((a * a + b * b) * 0.5f);
        const float db = level > 0.0f ? levelToDb (level) : -100.0f;
        levelDb[j] = db >= -100.0f && db < 1e6f ? db : -100.0f;
    }
}

// The clip's shape for four frames' gain changes g (dB), as laneOutput works it out: the FET's
// scale a, square term q and output scale; the Opto's scale k, offset and output scale.
template <comp::Mode mode>
inline CompressStage::Shape4 CompressStage::clipShape4 (const Lane& lane, Float4 g) const noexcept
{
    if constexpr (mode == comp::fet)
    {
        const Float4 sigma = min4 (-g * 0.015f + std::max (lane.driveDb.current, 0.0f) * 0.02f + 0.25f, splat (3.0f));
        const Float4 a = max4 (0.5f * sigma, splat (0.05f));
        return { a, 0.08f * sigma, lane.makeupGain / a };
    }
    else
    {
        const Float4 sigma = min4 (-g * 0.008f + 0.12f, splat (3.0f));
        const Float4 k = max4 (0.3f * sigma, splat (0.05f));
        return { k, fastTanh4 (0.15f * k), lane.makeupGain / k };
    }
}

// The gain changes (dB) of n frames from their side-chain levels (overwritten), and the meter
// after them.
template <CompressStage::KeyLaw law>
inline float CompressStage::keyRun (Lane& lane, comp::Mode mode, float* levelDb, int n, float meter) const noexcept
{
    if constexpr (law == optoDetector)
    {
        // keyToGr<optoDetector> with the fast and slow detectors side by side: they follow one
        // law (toward the level, at one retention rising and another falling) lane by lane.
        Float4 d { lane.optoFastDb, lane.optoSlowDb, 0.0f, 0.0f };
        const Float4 rising { lane.attack, lane.attack, 0.0f, 0.0f };
        const Float4 falling { lane.optoFastRelease, lane.optoSlowRelease, 0.0f, 0.0f };
        const Float4 weights { 0.55f, 0.45f, 0.0f, 0.0f };
        float q = lane.optoAverageGrDb, gainDb = lane.lastGainDb;
        for (int j = 0; j < n; ++j)
        {
            const float level = std::clamp (levelDb[j], -100.0f, 40.0f);
            d = level + (d - level) * (d < level ? rising : falling);
            const Float4 weighted = weights * d;
            // The average reduction follows that of the previous frame.
            const float target = std::max (-gainDb, 0.0f);
            q = target + (q - target) * (target > q ? grRise : grFall);
            gainDb = comp::computeGainDb (comp::opto, weighted[0] + weighted[1], 0.0f, 1.0f, 0.0f);
            levelDb[j] = gainDb;
            meter += (gainDb - meter) * 0.002f;
        }
        lane.optoFastDb = d[0];
        lane.optoSlowDb = d[1];
        lane.optoAverageGrDb = q;
        lane.lastGainDb = gainDb;
        return meter;
    }
    for (int j = 0; j < n; ++j)
    {
        const float g = keyToGr<law> (lane, mode, levelDb[j]);
        levelDb[j] = g;
        meter += (g - meter) * 0.002f;
    }
    return meter;
}

// laneOutput and the steady mix for four frames side by side (gain changes g, dB); the
// second channel is saturated only where it differs from the first. `rest` is the clip's shape
// for no gain change: the same on every such frame, so worked out once per run.
template <comp::Mode mode, bool stereo>
inline void CompressStage::laneOutput4 (Lane& lane, Float4 g, const Shape4& rest, float* left, float* right, float b,
                                        float o) const noexcept
{
    // No gain change on any of the four frames (the usual case below the knee): the drive alone.
    // A gain change of -0 reads as 0: the shape adds it to a constant far from 0, alike.
    const bool still = allOf (g == 0.0f);
    const Float4 gain = still ? splat (lane.driveGain) : lane.driveGain * dbToGain4 (g);
    const Shape4 shape = still ? rest : clipShape4<mode> (lane, g);
    const Float4 x0 = load4 (left);
    const Float4 x1 = stereo ? load4 (right) : Float4 {};
    const bool oneCurve = ! stereo || allOf (x1 == x0);
    Float4 w0, w1;

    if constexpr (mode == comp::fet)
    {
        const Float4 a = shape.first, q = shape.second, scale = shape.scale;
        auto sat = [a, q, gain, scale] (Float4 x)
        {
            const Float4 v = clamp4 (x * gain, -8.0f, 8.0f);
            return fastTanh4 (a * (q * v * v + v)) * scale;
        };
        w0 = sat (x0);
        w1 = oneCurve ? w0 : sat (x1);
    }
    else
    {
        const Float4 k = shape.first, offset = shape.second, scale = shape.scale;
        lane.clipK = k[3];
        lane.clipOffset = offset[3];
        auto sat = [k, offset, gain, scale] (Float4 x)
        {
            const Float4 v = clamp4 (x * gain, -8.0f, 8.0f);
            return (fastTanh4 (k * (v + 0.15f)) - offset) * scale;
        };
        w0 = sat (x0);
        w1 = oneCurve ? w0 : sat (x1);
    }

    store4 (left, (w0 * b + x0 * (1.0f - b)) * o + x0 * (1.0f - o));
    if (stereo)
        store4 (right, (w1 * b + x1 * (1.0f - b)) * o + x1 * (1.0f - o));
}

// The same arithmetic as laneSample and the mix, in three passes over up to 64 frames, so
// that the conversions of neighbouring frames overlap: levels, gain changes (the only
// recurrence), then the audio, four frames at a time.
template <comp::Mode mode, bool stereo>
void CompressStage::runSteady (Unit& u, bool useHp, float* const* ch, int start, int count) const noexcept
{
    // A local copy of the lane: its states stay in registers, since no store to the audio
    // can reach them.
    auto lane = u.lanes[(size_t) u.activeLane];
    const float b = u.blend.current;
    const float o = dsp::fadeWeight (u.onFade);
    float* left = ch[0];
    float* right = stereo ? ch[1] : left;
    float meter = u.gainChangeDb;

    const float quiet = quietLevel (lane, mode);
    // Settings move only at control ticks, between runs: the law holds for every frame here.
    const KeyLaw law = lane.manual                                              ? ownLaw
                       : lane.rev2Law && mode == comp::fet                      ? heldFet
                       : ! lane.rev2Law && lane.kind == 1 && mode == comp::opto ? optoDetector
                                                                                : ownLaw;
    const Shape4 rest = clipShape4<mode> (lane, splat (0.0f));
    constexpr int batch = 64;
    std::array<float, batch> gainDb;
    for (int from = start; from < start + count; from += batch)
    {
        const int n = std::min (batch, start + count - from);
        sideChainLevels<stereo> (lane, useHp, left + from, right + from, n, gainDb.data(), quiet);
        meter = law == heldFet        ? keyRun<heldFet> (lane, mode, gainDb.data(), n, meter)
                : law == optoDetector ? keyRun<optoDetector> (lane, mode, gainDb.data(), n, meter)
                                      : keyRun<ownLaw> (lane, mode, gainDb.data(), n, meter);
        int j = 0;
        for (; j + 4 <= n; j += 4)
            laneOutput4<mode, stereo> (lane, load4 (gainDb.data() + j), rest, left + from + j, right + from + j, b, o);
        for (; j < n; ++j)
        {
            const int i = from + j;
            const float x0 = left[i];
            const float x1 = stereo ? right[i] : 0.0f;
            float w0, w1;
            laneOutput<mode, stereo> (lane, gainDb[(size_t) j], x0, x1, w0, w1);
            left[i] = (w0 * b + x0 * (1.0f - b)) * o + x0 * (1.0f - o);
            if (stereo)
                right[i] = (w1 * b + x1 * (1.0f - b)) * o + x1 * (1.0f - o);
        }
    }
    u.gainChangeDb = meter;
    u.lanes[(size_t) u.activeLane] = lane;
}

template <comp::Mode mode, bool stereo>
void CompressStage::runChunk (Unit& u, bool useHp, float* const* ch, int start, int count) const noexcept
{
    auto& active = u.lanes[(size_t) u.activeLane];
    auto& other = u.lanes[(size_t) (1 - u.activeLane)];

    if (! referenceForm && u.latchedOn && u.onFade >= 1.0f && u.laneFadeSettled() && ! u.blend.running() &&
        ! active.rampsRunning())
    {
        // One signal in both channels, with the side chain's filters holding the same bits on
        // both: the left channel's run is the right's too (its levels are the left's alone and
        // its output the same), so the right takes a copy.
        if constexpr (stereo)
            if (std::memcmp (ch[0] + start, ch[1] + start, sizeof (float) * (size_t) count) == 0 &&
                (! useHp || std::memcmp (&active.hpState[0], &active.hpState[1], sizeof (active.hpState[0])) == 0))
            {
                runSteady<mode, false> (u, useHp, ch, start, count);
                std::copy (ch[0] + start, ch[0] + start + count, ch[1] + start);
                if (useHp)
                    active.hpState[1] = active.hpState[0];
                return;
            }
        runSteady<mode, stereo> (u, useHp, ch, start, count);
        return;
    }

    for (int i = start; i < start + count; ++i)
    {
        const float x0 = ch[0][i];
        const float x1 = stereo ? ch[1][i] : 0.0f;
        float w0, w1;
        float g = laneSample<mode, stereo> (active, useHp, x0, x1, w0, w1);

        if (! u.latchedOn)
            u.warmUp = 0;
        if (u.warmUp > 0)
        {
            --u.warmUp;
            continue;
        }

        if (! u.laneFadeSettled())
        {
            float v0, v1;
            const float g2 = laneSample<mode, stereo> (other, useHp, x0, x1, v0, v1);
            u.laneFade = dsp::moveToward (u.laneFade, u.laneFadeRising ? 1.0f : 0.0f, fadeStep);
            const float pw = dsp::fadeWeight (u.laneFade);
            w0 = pw * w0 + (1.0f - pw) * v0;
            w1 = pw * w1 + (1.0f - pw) * v1;
            g = pw * g + (1.0f - pw) * g2;
        }

        u.gainChangeDb += (g - u.gainChangeDb) * 0.002f;
        u.blend.advance();
        const float b = u.blend.current;
        u.onFade = dsp::moveToward (u.onFade, u.latchedOn ? 1.0f : 0.0f, fadeStep);
        const float o = dsp::fadeWeight (u.onFade);
        ch[0][i] = (w0 * b + x0 * (1.0f - b)) * o + x0 * (1.0f - o);
        if (stereo)
            ch[1][i] = (w1 * b + x1 * (1.0f - b)) * o + x1 * (1.0f - o);
    }
}

void CompressStage::runUnit (int unit, comp::Mode mode, const StageParams& p, float* const* ch, int start, int count)
{
    auto& u = units[(size_t) unit];

    if (u.idle())
    {
        for (int i = 0; i < count; ++i)
            u.gainChangeDb += (0.0f - u.gainChangeDb) * 0.002f;
        dsp::flushTiny (u.gainChangeDb);
        return;
    }

    const bool useHp = p.scHp > 21.0f;
    const bool stereo = channels == 2;
    if (mode == comp::fet)
        stereo ? runChunk<comp::fet, true> (u, useHp, ch, start, count)
               : runChunk<comp::fet, false> (u, useHp, ch, start, count);
    else
        stereo ? runChunk<comp::opto, true> (u, useHp, ch, start, count)
               : runChunk<comp::opto, false> (u, useHp, ch, start, count);

    dsp::flushTiny (u.gainChangeDb);
    if (u.idle())
    {
        // Off and faded out: the next switch-on starts from a clean detector.
        for (auto& lane : u.lanes)
            resetLane (lane);
    }
}
} // namespace vlk::engine
