// Loading a factory preset: every parameter but the mode and the two bypasses back to its
// default, the row's overrides on top, its target profile, and a fit toward it, all inside
// one programmatic change so the audio crossfades through the dry signal.
#include "FactoryPresets.h"
#include "PluginProcessor.h"

using namespace vlk::analysis;

void VelkorAudioProcessor::applyFactoryPreset (int index)
{
    const auto& rows = vlk::presets::all();
    if (index < 0 || index >= (int) rows.size())
        return;
    const auto& row = rows[(size_t) index];

    beginProgrammaticChange();

    // Whatever happens below, the audio thread must not stay faded out and the listener must
    // not stay muted.
    struct EndOfChange
    {
        VelkorAudioProcessor& p;
        ~EndOfChange() { p.finishChange(); }
    } endOfChange { *this };

    std::vector<std::pair<juce::RangedAudioParameter*, float>> targets;
    auto place = [&targets] (juce::RangedAudioParameter* param, float normalised)
    {
        for (auto& t : targets)
            if (t.first == param)
            {
                t.second = normalised;
                return;
            }
        targets.emplace_back (param, normalised);
    };

    for (auto* p : getParameters())
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            const auto id = param->getParameterID();
            if (id != "mode" && id != "bypass" && id != "gmBypass")
                place (param, param->getDefaultValue());
        }
    for (const auto& o : row.overrides)
        if (auto* param = apvts.getParameter (o.id))
            place (param, param->convertTo0to1 (o.value));

    for (const auto& [param, target] : targets)
    {
        const float snapped = param->convertTo0to1 (param->convertFrom0to1 (target));
        if (param->getValue() != snapped)
            param->setValueNotifyingHost (snapped);
    }

    apvts.state.setProperty ("presetName", juce::String (row.name), nullptr);
    apvts.state.removeProperty ("presetSource", nullptr);
    fitDirty.exchange (false);

    referenceProfile = juce::String (row.category) == "Learn" ? Profile {} : vlk::presets::profileFor (index);

    startFitFrom (readFitDezer(), FitOrigin::dezerTarget);

    if (referenceProfile.confidence > 0.0f)
        applyFit();
    else
        adoptFitReadouts ({}, false);

    lastMatchAmount.exchange (matchAmountNow());
    reportLatencyFromParameters();
}
