// The audio thread's copy of the parameters into the stages' records, with the macros applied.
#include "MacroLaw.h"
#include "PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace vlk::params;

float VelkorAudioProcessor::limitedRaw (int index, float v) const noexcept
{
    const auto& p = rawParams[(size_t) index];
    return std::isfinite (v) ? std::clamp (v, p.start, p.end) : p.defaultValue;
}

void VelkorAudioProcessor::readRawValues() noexcept
{
    for (size_t i = 0; i < rawValues.size(); ++i)
        rawValues[i] = rawParams[i].value->load (std::memory_order_relaxed);
}

bool VelkorAudioProcessor::takeRawValues() noexcept
{
    bool changed = pulledRevision != engine.dspRevision;
    for (size_t i = 0; i < rawValues.size(); ++i)
    {
        const float v = rawParams[i].value->load (std::memory_order_relaxed);
        std::uint32_t now, before;
        std::memcpy (&now, &v, sizeof (now));
        std::memcpy (&before, &rawValues[i], sizeof (before));
        changed = changed || now != before;
        rawValues[i] = v;
    }
    pulledRevision = engine.dspRevision;
    return changed;
}

void VelkorAudioProcessor::pullTuneParams() noexcept
{
    const int r = engine.dspRevision;
    const float m = pulled (raw::macroTune);
    auto& p = engine.tune.params;

    p.tuneOn = pulledSwitch (raw::tuneOn);
    p.tunePath = pulledChoice (raw::tunePath);
    p.tuneKey = pulledChoice (raw::tuneKey);
    p.tuneScale = pulledChoice (raw::tuneScale);
    for (int i = 0; i < 12; ++i)
        p.tuneNote[(size_t) i] = pulledSwitch (raw::tuneNote0 + i);
    p.tuneAmount = macroScale (pulled (raw::tuneAmount), m, 0.0f, 1.0f, r);

    const float speed = pulled (raw::tuneSpeed), humanize = pulled (raw::tuneHumanize);
    const bool tighten = r >= 2 && std::clamp (m, 0.0f, 1.0f) > 0.5f;
    p.tuneSpeed = tighten ? std::clamp (speed + (1.0f - speed) * (2.0f * m - 1.0f), 0.0f, 1.0f) : speed;
    p.tuneHumanize = tighten ? std::clamp (humanize * (2.0f - 2.0f * m), 0.0f, 1.0f) : humanize;
    p.tuneThroat = pulled (raw::tuneThroat);

    const bool track = pulled (raw::mode) < 0.5f;
    engine.trackMode = track;
    engine.input.trackMode = track;
    engine.tune.trackMode = track;
}

void VelkorAudioProcessor::pullInputParams() noexcept
{
    const int r = engine.dspRevision;
    const float clean = pulled (raw::macroClean);
    auto& p = engine.input.params;

    p.inHpOn = pulledSwitch (raw::inHpOn);
    p.inHpFreq = pulled (raw::inHpFreq);
    p.gateOn = pulledSwitch (raw::gateOn);
    p.gateThresh = pulled (raw::gateThresh);
    p.gateRange = pulled (raw::gateRange);
    p.gateRelease = pulled (raw::gateRelease);
    p.breathOn = pulledSwitch (raw::breathOn);
    p.breathAmt = r >= 2 ? macroScale (pulled (raw::breathAmt), clean, 0.0f, 1.0f, r) : pulled (raw::breathAmt);
    p.breathSens = pulled (raw::breathSens);
    p.cleanOn = pulledSwitch (raw::cleanOn);
    p.cleanAmt = r >= 2 ? macroScale (pulled (raw::cleanAmt), clean, 0.0f, 1.0f, r) : pulled (raw::cleanAmt);
}

void VelkorAudioProcessor::pullChainParams() noexcept
{
    const int r = engine.dspRevision;
    const float clean = pulled (raw::macroClean), tone = pulled (raw::macroTone), body = pulled (raw::macroBody),
                space = pulled (raw::macroSpace), level = pulled (raw::macroLevel);
    auto unit = [&] (int index, float macro) { return macroScale (pulled (index), macro, 0.0f, 1.0f, r); };

    auto& shape = engine.shape.params;
    for (int b = 0; b < 5; ++b)
    {
        const auto i = (size_t) b;
        shape.eqOn[i] = pulledSwitch (raw::eq1On + b);
        shape.eqFreq[i] = pulled (raw::eq1Freq + b);
        shape.eqGain[i] = macroScale (pulled (raw::eq1Gain + b), tone, -15.0f, 15.0f, r);
        shape.eqQ[i] = pulled (raw::eq1Q + b);
    }
    shape.eq1Type = pulledChoice (raw::eq1Type);
    shape.eq5Type = pulledChoice (raw::eq5Type);
    shape.dhOn = pulledSwitch (raw::dhOn);
    shape.dhAmt = unit (raw::dhAmt, clean);
    shape.dhSpeed = pulled (raw::dhSpeed);
    shape.deOn = pulledSwitch (raw::deOn);
    shape.deAmt = unit (raw::deAmt, clean);
    shape.deFreq = pulled (raw::deFreq);
    shape.deListen = pulledSwitch (raw::deListen);

    const int unitFirst[2] { raw::c1On, raw::c2On };
    for (size_t u = 0; u < 2; ++u)
    {
        const int c = unitFirst[u];
        auto& p = engine.compress.params[u];
        p.on = pulledSwitch (c + 0);
        p.amount = unit (c + 1, body);
        p.speed = pulled (c + 2);
        p.blend = pulled (c + 3);
        p.manual = pulledSwitch (c + 4);
        p.thresh = pulled (c + 5);
        p.ratio = pulled (c + 6);
        p.knee = pulled (c + 7);
        p.attack = pulled (c + 8);
        p.release = pulled (c + 9);
        p.scHp = pulled (c + 10);
    }

    auto& color = engine.color.params;
    color.satOn = pulledSwitch (raw::satOn);
    color.satType = pulledChoice (raw::satType);
    color.satDrive = unit (raw::satDrive, body);
    color.satTone = pulled (raw::satTone);
    color.satMix = pulled (raw::satMix);
    color.airOn = pulledSwitch (raw::airOn);
    color.airAmt = unit (raw::airAmt, tone);
    color.airFreq = pulled (raw::airFreq);

    auto& dbl = engine.doubler.params;
    dbl.dblOn = pulledSwitch (raw::dblOn);
    dbl.dblVoices = pulledChoice (raw::dblVoices);
    dbl.dblDetune = pulled (raw::dblDetune);
    dbl.dblTime = pulled (raw::dblTime);
    dbl.dblFormant = pulled (raw::dblFormant);
    dbl.dblWidth = pulled (raw::dblWidth);
    dbl.dblLevel = pulled (raw::dblLevel);

    auto& sp = engine.space.params;
    sp.dlyOn = pulledSwitch (raw::dlyOn);
    sp.dlySync = pulledChoice (raw::dlySync);
    sp.dlyTimeMs = pulled (raw::dlyTimeMs);
    sp.dlyFeedback = pulled (raw::dlyFeedback);
    sp.dlyTone = pulled (raw::dlyTone);
    sp.dlyPingPong = pulledSwitch (raw::dlyPingPong);
    sp.dlyMix = unit (raw::dlyMix, space);
    sp.dlyDuck = pulled (raw::dlyDuck);
    sp.revOn = pulledSwitch (raw::revOn);
    sp.revSpace = pulledChoice (raw::revSpace);
    sp.revDecay = pulled (raw::revDecay);
    sp.revPreDelay = pulled (raw::revPreDelay);
    sp.revTone = pulled (raw::revTone);
    sp.revWidth = pulled (raw::revWidth);
    sp.revMix = unit (raw::revMix, space);
    sp.revDuck = pulled (raw::revDuck);

    auto& lv = engine.level.params;
    lv.riderOn = pulledSwitch (raw::riderOn);
    lv.riderTarget = pulled (raw::riderTarget);
    lv.riderSpeed = pulled (raw::riderSpeed);
    lv.riderRange = macroScale (pulled (raw::riderRange), level, 0.0f, 12.0f, r);
    lv.limOn = pulledSwitch (raw::limOn);
    lv.limCeiling = pulled (raw::limCeiling);
}
