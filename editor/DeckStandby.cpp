/*
 * Decides from the current parameter values whether a deck knob has any effect, and supplies the
 * status word and tooltip sentence when it has none. The id picks the rule: EQ gains first, then
 * the macros, then a table pairing single knobs with their stage switch, and last the throat's
 * extra condition. Manual dormancy is a separate question, which the editor asks first; it looks
 * up a standby word only when the answer is no. Results point at string literals, so they stay
 * valid after the call.
 */
#include "DeckStandby.h"

#include <array>

namespace vlk::hw
{
namespace
{
    // A knob that acts only while its stage's switch is on, and what its tooltip says meanwhile.
    struct StandbyUnit
    {
        const char* id;
        const char* onSwitch;
        const char* sentence;
    };

    // Each id appears once, so the search can stop at its first match. The size is written out:
    // raise it along with a new row, since a size larger than the row count would leave null ids
    // at the end.
    constexpr std::array<StandbyUnit, 36> kStandbyUnits { {
        { "inHpFreq", "inHpOn", "Stored while HP is off." },
        { "gateThresh", "gateOn", "Stored while GATE is off." },
        { "gateRange", "gateOn", "Stored while GATE is off." },
        { "breathAmt", "breathOn", "Stored while BREATH is off." },
        { "cleanAmt", "cleanOn", "Stored while CLEAN is off." },
        { "tuneAmount", "tuneOn", "Stored while TUNE is off." },
        { "tuneSpeed", "tuneOn", "Stored while TUNE is off." },
        { "tuneHumanize", "tuneOn", "Stored while TUNE is off." },
        { "tuneThroat", "tuneOn", "Stored while TUNE is off." },
        { "dhAmt", "dhOn", "Stored while DE-HARSH is off." },
        { "deAmt", "deOn", "Stored while DE-ESS is off." },
        { "c1Amount", "c1On", "Stored while the FET is off." },
        { "c1Speed", "c1On", "Stored while the FET is off." },
        { "c1Blend", "c1On", "Stored while the FET is off." },
        { "c2Amount", "c2On", "Stored while the OPTO is off." },
        { "c2Blend", "c2On", "Stored while the OPTO is off." },
        { "satDrive", "satOn", "Stored while SAT is off." },
        { "satTone", "satOn", "Stored while SAT is off." },
        { "satMix", "satOn", "Stored while SAT is off." },
        { "airAmt", "airOn", "Stored while AIR is off." },
        { "airFreq", "airOn", "Stored while AIR is off." },
        { "dblDetune", "dblOn", "Stored while DOUBLE is off." },
        { "dblTime", "dblOn", "Stored while DOUBLE is off." },
        { "dblFormant", "dblOn", "Stored while DOUBLE is off." },
        { "dblWidth", "dblOn", "Stored while DOUBLE is off." },
        { "dblLevel", "dblOn", "Stored while DOUBLE is off." },
        { "dlyMix", "dlyOn", "Stored while DELAY is off." },
        { "dlyFeedback", "dlyOn", "Stored while DELAY is off." },
        { "dlyDuck", "dlyOn", "Stored while DELAY is off." },
        { "revMix", "revOn", "Stored while REVERB is off." },
        { "revDecay", "revOn", "Stored while REVERB is off." },
        { "revDuck", "revOn", "Stored while REVERB is off." },
        { "riderTarget", "riderOn", "Stored while the RIDER is off." },
        { "riderSpeed", "riderOn", "Stored while the RIDER is off." },
        { "riderRange", "riderOn", "Stored while the RIDER is off." },
        { "limCeiling", "limOn", "Stored while LIMIT is off." },
    } };

    constexpr std::array<const char*, 5> kBandSwitches { "eq1On", "eq2On", "eq3On", "eq4On", "eq5On" };
    constexpr int kCutType = 2; // "Cut" among "Shelf", "Bell", "Cut": no gain to set
    constexpr int kNaturalPath = 1;
    constexpr int kMixMode = 1;

    // Reads plain values by id without building a string.
    struct Values
    {
        float operator() (const char* id) const noexcept
        {
            const auto* value = state.getRawParameterValue (id);
            // Relaxed order is enough because each value is read by itself and guards no other
            // data. Two reads in one rule may therefore straddle a change, which the next pass
            // picks up.
            return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
        }
        bool on (const char* id) const noexcept { return (*this) (id) > 0.5f; }
        int index (const char* id) const noexcept { return juce::roundToInt ((*this) (id)); }

        // Bands 1 and 5 can be set to Cut, whose gain knob then does nothing.
        bool bandIsCut (int band) const noexcept
        {
            return (band == 1 && index ("eq1Type") == kCutType) || (band == 5 && index ("eq5Type") == kCutType);
        }

        // Held by reference, so a Values must not outlive the state; here each one lives for a
        // single call.
        const juce::AudioProcessorValueTreeState& state;
    };

    constexpr KnobStandby off (const char* sentence) noexcept
    {
        return { "OFF", sentence };
    }
} // namespace

int eqGainDigit (const juce::String& parameterId) noexcept
{
    // The length test leaves exactly one character between "eq" and "Gain", so index 2 below is
    // that character: "eq3Gain" gives 3, while "eqxGain" gives -1.
    if (parameterId.length() != 7 || ! parameterId.startsWith ("eq") || ! parameterId.endsWith ("Gain"))
        return -1;
    const auto digit = parameterId[2];
    // Any digit passes, including 0 and 6 to 9, so callers must limit or check the band
    // themselves.
    return juce::CharacterFunctions::isDigit (digit) ? (int) (digit - '0') : -1;
}

const char* eqBandSwitch (int band) noexcept
{
    // Clamping keeps the index inside the table: 0 yields "eq1On" and 9 yields "eq5On".
    return kBandSwitches[(size_t) juce::jlimit (1, 5, band) - 1];
}

bool isManualDormant (const juce::String& parameterId, bool designView,
                      const juce::AudioProcessorValueTreeState& state) noexcept
{
    if (! designView)
        return false;
    const Values values { state };
    // The stage's own switch is not consulted, so these knobs are dormant under MANUAL even with
    // the compressor off.
    if (parameterId == "c1Amount" || parameterId == "c1Speed")
        return values.on ("c1Manual");
    if (parameterId == "c2Amount")
        return values.on ("c2Manual");
    return false;
}

KnobStandby knobStandbyFor (const juce::String& parameterId, int dspRevision,
                            const juce::AudioProcessorValueTreeState& state) noexcept
{
    const Values values { state };
    const auto& id = parameterId;

    if (const int digit = eqGainDigit (id); digit >= 0)
    {
        const int band = juce::jlimit (1, 5, digit);
        // Tested before the switch, so a Cut band reads CUT whether it is on or off. The OFF
        // sentence promises that a touch engages the band, and the editor's gesture hook does not
        // do that for a Cut band.
        if (values.bandIsCut (band))
            return { "CUT", "Inactive while this band's TYPE is Cut, which has no gain; the setting is stored." };
        if (! values.on (eqBandSwitch (band)))
            return off ("Band off: touching this control engages the band.");
        return {};
    }

    if (id == "macroTune")
        return values.on ("tuneOn") ? KnobStandby {} : off ("Dormant: TUNE is off.");

    if (id == "macroClean")
    {
        // Below revision 2 CLEAN drives only the de-harsher and the de-esser.
        const bool deHarshOrDeEss = values.on ("dhOn") || values.on ("deOn");
        // With only BREATH on, revision 1 reports OFF here, while revision 2 goes on to the wider
        // test and finds the knob acting.
        if (dspRevision < 2)
            return deHarshOrDeEss ? KnobStandby {} : off ("Dormant: DE-HARSH and DE-ESS are off.");
        if (deHarshOrDeEss || values.on ("breathOn") || values.on ("cleanOn"))
            return {};
        return off ("Dormant: DE-HARSH, DE-ESS, BREATH and CLEAN are off.");
    }

    if (id == "macroTone")
    {
        if (values.on ("airOn"))
            return {};
        // One switched-on band that has a gain is enough. A band 1 or 5 set to Cut does not count,
        // even while on.
        for (int band = 1; band <= 5; ++band)
            if (values.on (eqBandSwitch (band)) && ! values.bandIsCut (band))
                return {};
        return off ("Dormant: every EQ band and AIR are off.");
    }

    if (id == "macroBody")
    {
        const bool fetOn = values.on ("c1On"), optoOn = values.on ("c2On");
        // A compressor counts only if it is on and not MANUAL: the FET on MANUAL beside an
        // automatic OPTO still leaves the macro acting.
        const bool automatic = (fetOn && ! values.on ("c1Manual")) || (optoOn && ! values.on ("c2Manual"));
        if (automatic || values.on ("satOn"))
            return {};
        // Reached only when SAT is off and no running compressor is automatic, so one that is on
        // here must be on MANUAL.
        if (fetOn || optoOn)
            return { "MANUAL",
                     "Dormant: the compressors run MANUAL, which this macro does not drive, and SAT is off." };
        return off ("Dormant: both compressors and SAT are off.");
    }

    if (id == "macroSpace")
        return values.on ("dlyOn") || values.on ("revOn") ? KnobStandby {} : off ("Dormant: DELAY and REVERB are off.");

    if (id == "macroLevel")
        return values.on ("riderOn") ? KnobStandby {} : off ("Dormant: the RIDER is off.");

    for (const auto& unit : kStandbyUnits)
        if (id == unit.id)
        {
            if (! values.on (unit.onSwitch))
                return off (unit.sentence);
            // Leaves the loop, not the function: with TUNE on, tuneThroat still has to pass the
            // path test below. With TUNE off it has already returned OFF, which thus wins over
            // CLASSIC.
            break;
        }

    // The throat acts only on the Natural path, which TRACK never runs.
    if (id == "tuneThroat" && (values.index ("tunePath") != kNaturalPath || values.index ("mode") != kMixMode))
        return { "CLASSIC", "Natural path only; stored while the path in use is Classic (TRACK always runs Classic)." };

    // Ids that no rule names also end here and count as acting.
    return {};
}
} // namespace vlk::hw
