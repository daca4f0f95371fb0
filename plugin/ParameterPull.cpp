// The audio thread's copy of the parameters into the stages' records, with the macros applied.
#include "MacroLaw.h"
#include "PluginProcessor.h"

#include <cmath>

using namespace vlk::params;

float VelkorAudioProcessor::raw (int index) const noexcept
{
    const auto& p = rawParams[(size_t) index];
    const float v = p.value->load (std::memory_order_relaxed);
    return std::isfinite (v) ? std::clamp (v, p.start, p.end) : p.defaultValue;
}

void VelkorAudioProcessor::pullTuneParams() noexcept
{
    const int r = engine.dspRevision;
    const float m = raw (raw::macroTune);
    auto& p = engine.tune.params;

    p.tuneOn = rawSwitch (raw::tuneOn);
    p.tunePath = rawChoice (raw::tunePath);
    p.tuneKey = rawChoice (raw::tuneKey);
    p.tuneScale = rawChoice (raw::tuneScale);
    for (int i = 0; i < 12; ++i)
        p.tuneNote[(size_t) i] = rawSwitch (raw::tuneNote0 + i);
    p.tuneAmount = macroScale (raw (raw::tuneAmount), m, 0.0f, 1.0f, r);

    const float speed = raw (raw::tuneSpeed), humanize = raw (raw::tuneHumanize);
    const bool tighten = r >= 2 && std::clamp (m, 0.0f, 1.0f) > 0.5f;
    p.tuneSpeed = tighten ? std::clamp (speed + (1.0f - speed) * (2.0f * m - 1.0f), 0.0f, 1.0f) : speed;
    p.tuneHumanize = tighten ? std::clamp (humanize * (2.0f - 2.0f * m), 0.0f, 1.0f) : humanize;
    p.tuneThroat = raw (raw::tuneThroat);

    const bool track = raw (raw::mode) < 0.5f;
    engine.trackMode = track;
    engine.input.trackMode = track;
    engine.tune.trackMode = track;
}

void VelkorAudioProcessor::pullInputParams() noexcept
{
    const int r = engine.dspRevision;
    const float clean = raw (raw::macroClean);
    auto& p = engine.input.params;

    p.inHpOn = rawSwitch (raw::inHpOn);
    p.inHpFreq = raw (raw::inHpFreq);
    p.gateOn = rawSwitch (raw::gateOn);
    p.gateThresh = raw (raw::gateThresh);
    p.gateRange = raw (raw::gateRange);
    p.gateRelease = raw (raw::gateRelease);
    p.breathOn = rawSwitch (raw::breathOn);
    p.breathAmt = r >= 2 ? macroScale (raw (raw::breathAmt), clean, 0.0f, 1.0f, r) : raw (raw::breathAmt);
    p.breathSens = raw (raw::breathSens);
    p.cleanOn = rawSwitch (raw::cleanOn);
    p.cleanAmt = r >= 2 ? macroScale (raw (raw::cleanAmt), clean, 0.0f, 1.0f, r) : raw (raw::cleanAmt);
}

void VelkorAudioProcessor::pullChainParams() noexcept
{
    const int r = engine.dspRevision;
    const float clean = raw (raw::macroClean), tone = raw (raw::macroTone), body = raw (raw::macroBody),
                space = raw (raw::macroSpace), level = raw (raw::macroLevel);
    auto unit = [&] (int index, float macro) { return macroScale (raw (index), macro, 0.0f, 1.0f, r); };

    auto& shape = engine.shape.params;
    for (int b = 0; b < 5; ++b)
    {
        const auto i = (size_t) b;
        shape.eqOn[i] = rawSwitch (raw::eq1On + b);
        shape.eqFreq[i] = raw (raw::eq1Freq + b);
        shape.eqGain[i] = macroScale (raw (raw::eq1Gain + b), tone, -15.0f, 15.0f, r);
        shape.eqQ[i] = raw (raw::eq1Q + b);
    }
    shape.eq1Type = rawChoice (raw::eq1Type);
    shape.eq5Type = rawChoice (raw::eq5Type);
    shape.dhOn = rawSwitch (raw::dhOn);
    shape.dhAmt = unit (raw::dhAmt, clean);
    shape.dhSpeed = raw (raw::dhSpeed);
    shape.deOn = rawSwitch (raw::deOn);
    shape.deAmt = unit (raw::deAmt, clean);
    shape.deFreq = raw (raw::deFreq);
    shape.deListen = rawSwitch (raw::deListen);

    const int unitFirst[2] { raw::c1On, raw::c2On };
    for (size_t u = 0; u < 2; ++u)
    {
        const int c = unitFirst[u];
        auto& p = engine.compress.params[u];
        p.on = rawSwitch (c + 0);
        p.amount = unit (c + 1, body);
        p.speed = raw (c + 2);
        p.blend = raw (c + 3);
        p.manual = rawSwitch (c + 4);
        p.thresh = raw (c + 5);
        p.ratio = raw (c + 6);
        p.knee = raw (c + 7);
        p.attack = raw (c + 8);
        p.release = raw (c + 9);
        p.scHp = raw (c + 10);
    }

    auto& color = engine.color.params;
    color.satOn = rawSwitch (raw::satOn);
    color.satType = rawChoice (raw::satType);
    color.satDrive = unit (raw::satDrive, body);
    color.satTone = raw (raw::satTone);
    color.satMix = raw (raw::satMix);
    color.airOn = rawSwitch (raw::airOn);
    color.airAmt = unit (raw::airAmt, tone);
    color.airFreq = raw (raw::airFreq);

    auto& dbl = engine.doubler.params;
    dbl.dblOn = rawSwitch (raw::dblOn);
    dbl.dblVoices = rawChoice (raw::dblVoices);
    dbl.dblDetune = raw (raw::dblDetune);
    dbl.dblTime = raw (raw::dblTime);
    dbl.dblFormant = raw (raw::dblFormant);
    dbl.dblWidth = raw (raw::dblWidth);
    dbl.dblLevel = raw (raw::dblLevel);

    auto& sp = engine.space.params;
    sp.dlyOn = rawSwitch (raw::dlyOn);
    sp.dlySync = rawChoice (raw::dlySync);
    sp.dlyTimeMs = raw (raw::dlyTimeMs);
    sp.dlyFeedback = raw (raw::dlyFeedback);
    sp.dlyTone = raw (raw::dlyTone);
    sp.dlyPingPong = rawSwitch (raw::dlyPingPong);
    sp.dlyMix = unit (raw::dlyMix, space);
    sp.dlyDuck = raw (raw::dlyDuck);
    sp.revOn = rawSwitch (raw::revOn);
    sp.revSpace = rawChoice (raw::revSpace);
    sp.revDecay = raw (raw::revDecay);
    sp.revPreDelay = raw (raw::revPreDelay);
    sp.revTone = raw (raw::revTone);
    sp.revWidth = raw (raw::revWidth);
    sp.revMix = unit (raw::revMix, space);
    sp.revDuck = raw (raw::revDuck);

    auto& lv = engine.level.params;
    lv.riderOn = rawSwitch (raw::riderOn);
    lv.riderTarget = raw (raw::riderTarget);
    lv.riderSpeed = raw (raw::riderSpeed);
    lv.riderRange = macroScale (raw (raw::riderRange), level, 0.0f, 12.0f, r);
    lv.limOn = rawSwitch (raw::limOn);
    lv.limCeiling = raw (raw::limCeiling);
}
