// How this plug-in plugs into the maker's user preset library: a load is a programmatic
// change that also resets the fit's base, and a preset carries the target profile and the
// five readout sentences as extras.
#include "PluginProcessor.h"
#include "analysis/ProfileGuards.h"
#include "shared/presets/Adapter.h"
#include "shared/presets/PresetName.h"

#include <string_view>

using namespace vlk::analysis;

namespace
{
constexpr size_t maxReadoutBytes = 1024;

// A readout sentence a preset may carry: at most 1024 bytes of UTF-8 that the screen can show
// as it is (no control or direction-control characters). The empty text means "no sentence".
bool isCarriedReadout (std::string_view text)
{
    return text.size() <= maxReadoutBytes && ostrel::presets::isDisplayText (text);
}

const std::string* firstExtra (const ostrel::presets::Preset& preset, const char* key)
{
    for (const auto& [k, v] : preset.extras)
        if (k == key)
            return &v;
    return nullptr;
}
} // namespace

ostrel::presets::Adapter VelkorAudioProcessor::makeUserPresetAdapter()
{
    ostrel::presets::Adapter adapter;
    adapter.processor = this;
    adapter.product = "Vlk1";
    adapter.folder = "Velkor Rivud Dezer";
    adapter.excludedIds = { "gmBypass", "mode" };

    adapter.beginApply = [this] { beginProgrammaticChange(); };

    adapter.endApply = [this]
    {
        // The next fit takes the chain as loaded for its base.
        fitBaseValid = fitLastValid = false;
        fitAmount = matchAmountNow();
        fitOrigin = referenceProfile.presetTarget.isNotEmpty() ? FitOrigin::dezerTarget : FitOrigin::reference;
        endProgrammaticChange();
    };

    adapter.captureExtras = [this] (ostrel::presets::Preset& preset)
    {
        if (! (referenceProfile.confidence > 0.0f))
            return;
        const auto line = profileToLine (referenceProfile).toStdString();
        if (! profileTextIsPlain (line))
            return;
        preset.extras.emplace_back ("profile", line);
        const auto notes = fitResult.notes();
        for (size_t k = 0; k < kFitLineKeys.size(); ++k)
        {
            const auto text = notes[k]->toStdString();
            // What a load would refuse is not written either.
            if (! text.empty() && isCarriedReadout (text))
                preset.extras.emplace_back (kFitLineKeys[k], text);
        }
    };

    adapter.applyExtras = [this] (const ostrel::presets::Preset& preset)
    {
        FitResult readouts;
        bool persist = false;

        if (const auto* text = firstExtra (preset, "profile"))
        {
            Profile loaded;
            if (acceptedProfileLine (*text, loaded))
            {
                referenceProfile = loaded;
                const auto notes = readouts.notes();
                for (size_t k = 0; k < kFitLineKeys.size(); ++k)
                {
                    // The file is outside input: only short, displayable sentences reach the screen.
                    const auto* note = firstExtra (preset, kFitLineKeys[k]);
                    if (note != nullptr && isCarriedReadout (*note))
                    {
                        *notes[k] = juce::String::fromUTF8 (note->data(), (int) note->size());
                        persist = persist || notes[k]->isNotEmpty();
                    }
                }
            }
        }
        else
        {
            referenceProfile = {};
        }

        adoptFitReadouts (readouts, persist);
        apvts.state.setProperty ("presetName", juce::String::fromUTF8 (preset.name.data(), (int) preset.name.size()),
                                 nullptr);
        apvts.state.setProperty ("presetSource", "user", nullptr);
    };

    return adapter;
}

juce::String VelkorAudioProcessor::currentPresetName() const
{
    return apvts.state.getProperty ("presetName", "Default").toString();
}

bool VelkorAudioProcessor::currentPresetIsUser() const
{
    return apvts.state.getProperty ("presetSource").toString() == "user";
}
