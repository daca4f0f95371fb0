/*
 * Chooses how a control moves a parameter by matching the parameter's type, then its id, against
 * an ordered list of rules. ruleFor returns the first match, and feelFor copies it into a
 * FeelSpec, adding the settings that are the same for all parameters and the default value.
 */
#include "ParameterFeel.h"

#include <initializer_list>

namespace vlk::hw
{
namespace
{
    bool endsWithAny (const juce::String& id, std::initializer_list<const char*> suffixes)
    {
        for (auto* suffix : suffixes)
            if (id.endsWith (suffix))
                return true;
        return false;
    }

    bool isAnyOf (const juce::String& id, std::initializer_list<const char*> ids)
    {
        for (auto* candidate : ids)
            if (id == candidate)
                return true;
        return false;
    }

    // Kind 1 rows hold steps in the parameter's own units, kind 2 rows hold factors such as 1.12.
    // The rows are brace-initialised by position, so the field order matters.
    struct Rule
    {
        int kind;
        double coarse, fine, anchor, fineDragScale, snapInterval, detentRadius;
    };

    // The first rule whose test the parameter passes, in this order.
    Rule ruleFor (const juce::RangedAudioParameter& parameter)
    {
        const auto& id = parameter.paramID;
        // The type is tested before any id, so a choice or switch steps by whole entries whatever
        // its name ends in.
        if (dynamic_cast<const juce::AudioParameterChoice*> (&parameter) != nullptr ||
            dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
            return { 1, 1.0, 1.0, 0.0, 1.0, 0.0, 0.0 }; // one entry a step, no fine drag
        if (id.endsWith ("Ratio") || (id.startsWith ("eq") && id.endsWith ("Q")))
            return { 2, 1.12, 1.025, 1.0, 0.1, 0.0, 0.0 };
        // The trims, the ceiling and the target come before the other levels: half-dB steps.
        if (isAnyOf (id, { "inGain", "outGain", "limCeiling", "riderTarget" }))
            return { 1, 0.5, 0.1, 0.0, 0.1, 1.0, 0.35 };
        // The suffixes here also match inGain, outGain and limCeiling, which would get 1 dB steps
        // if this test came first.
        if (endsWithAny (id, { "Thresh", "Gain", "Ceiling", "Knee" }) || isAnyOf (id, { "gateRange", "riderRange" }))
            return { 1, 1.0, 0.1, 0.0, 0.1, 1.0, 0.35 };
        // The factors are 2^(1/12) and 2^(1/120): one coarse step up from 440 Hz gives about
        // 466.16 Hz.
        if (endsWithAny (id, { "Freq", "ScHp" })) // a semitone, a tenth of one fine, on the A440 grid
            return { 2, 1.0594630943592953, 1.0057929410678534, 440.0, 0.1, 0.0, 0.0 };
        if (endsWithAny (id, { "Attack", "Release" }) || isAnyOf (id, { "dlyTimeMs", "revDecay" }))
            return { 2, 1.1, 1.02, 1.0, 0.1, 0.0, 0.0 };
        if (isAnyOf (id, { "dblTime", "revPreDelay", "dblDetune" }))
            return { 1, 1.0, 0.1, 0.0, 0.1, 0.0, 0.0 };
        if (id == "matchAmount")
            return { 1, 5.0, 1.0, 0.0, 0.1, 0.0, 0.0 };
        // Any id that matched nothing above ends here, so a new parameter with a wider range needs
        // its own rule.
        return { 1, 0.05, 0.01, 0.0, 0.1, 0.0, 0.0 }; // the 0..1 fractions
    }
} // namespace

trelo4::ui::FeelSpec feelFor (const juce::RangedAudioParameter& parameter)
{
    const auto rule = ruleFor (parameter);
    trelo4::ui::FeelSpec feel;
    feel.kind = rule.kind;
    feel.step = { rule.coarse, rule.fine };
    feel.anchor = rule.anchor;
    feel.fineDragScale = rule.fineDragScale;
    feel.snapInterval = rule.snapInterval;
    feel.snapTolerance = 0.15;
    feel.detentValue = 0.0;
    feel.detentRadius = rule.detentRadius;
    feel.resettable = true;
    // getDefaultValue returns a normalised 0..1 value, hence the conversion.
    feel.defaultValue = parameter.convertFrom0to1 (parameter.getDefaultValue());
    return feel;
}
} // namespace vlk::hw
