// The deck: six hero knobs with their value wells along the bottom of the panel, bound to the PLAY
// macros or to the selected station's knobs; the rule that lets one control at a time hold a host
// gesture on a parameter; and the standby pass that shows which knobs act on nothing now.
#include "editor/PluginEditor.h"

#include "common/PanelTables.h"
#include "editor/DeckStandby.h"
#include "editor/PanelPalette.h"
#include "editor/PanelValueText.h"
#include "editor/ParameterFeel.h"
#include "editor/StationTable.h"
#include "editor/StationTips.h"
#include "editor/WidgetCommon.h"
#include "plugin/PluginProcessor.h"

namespace
{
using SafeEditor = juce::Component::SafePointer<VelkorAudioProcessorEditor>;

// What a well's tooltip adds to its knob's.
constexpr const char* kTypingHint = " Click the value or press Enter to type; Escape cancels.";
} // namespace

void VelkorAudioProcessorEditor::bindDeck()
{
    const SafeEditor safe (this);
    endControlGestures ({}, nullptr);
    if (safe == nullptr)
        return;

    const auto station = (size_t) juce::jlimit (0, vlk::hw::kNumStations - 1, screen.getStation());
    const auto accent = designView ? vlk::hw::stageHues[station] : vlk::theme::light;
    const bool legacy = processor.currentDspRevision() < 2;
    deckTipsLegacy = legacy;

    for (size_t i = 0; i < deckKnobs.size(); ++i)
    {
        auto& knob = *deckKnobs[i];
        knob.endInteraction();
        if (safe == nullptr)
            return;
        deckWells[i].reset();
        deckAttachments[i].reset();

        const char* id = designView ? vlk::hw::kStations[station].knobIds[i] : vlk::hw::kMacroIds[i];
        deckIds[i] = id != nullptr ? juce::String (id) : juce::String();
        knob.setComponentID (deckIds[i]);
        if (auto* parameter = processor.apvts.getParameter (deckIds[i]))
        {
            if (! bindDeckSlot (i, *parameter, accent, legacy))
                return;
        }
        else
        {
            knob.setDormant (true);
            if (safe == nullptr)
                return;
            knob.setStandby ({});
            knob.setTooltip ({});
        }
        deckTipKeys[i] = 0;
    }

    refreshDeckAvailability();
    if (safe == nullptr)
        return;
    layoutContent();
    content.plateDirty = true; // the labels, scales and standby words under the knobs
    content.repaint();
}

bool VelkorAudioProcessorEditor::bindDeckSlot (size_t i, juce::RangedAudioParameter& parameter, juce::Colour accent,
                                               bool legacyTips)
{
    const SafeEditor safe (this);
    auto& knob = *deckKnobs[i];
    const auto id = deckIds[i];

    // The attachment sets the knob's range, value and value texts; the deck's feel and compact
    // text replace the last two.
    deckAttachments[i] =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts, id, knob);
    knob.setFeel (vlk::hw::feelFor (parameter));
    knob.textFromValueFunction = [id] (double v) { return vlk::hw::formatDenorm (id, (float) v); };
    knob.setDormant (false);
    if (safe == nullptr)
        return false;
    knob.setStandby ({});
    const auto tip = deckTip (i, legacyTips);
    knob.setTooltip (tip);

    auto well = std::make_unique<vlk::hw::ValueWell> (parameter, parameter.getName (64), tip + kTypingHint, false);
    well->displayText = [id] (float v) { return vlk::hw::formatDenorm (id, v); };
    well->setWellColours (vlk::hw::keyFaceLo, vlk::hw::techHi, accent);
    well->setComponentID (id);
    well->setShowLabel (false);
    well->setTextScale (1.0f); // the inline editor types in the brand font at 14
    well->setFeel (vlk::hw::feelFor (parameter));
    well->setValueTextFunctions ([&parameter] (float v) { return vlk::hw::formatExact (parameter, v); },
                                 [id] (const juce::String& text) { return vlk::hw::parseExact (id, text); });

    // The hooks ask for the slot's id when they run; the well's hook lives in the well itself.
    auto* source = well.get();
    well->onBeforeGesture = [safe, i, source]
    {
        if (safe != nullptr)
            safe->beforeUserGesture (safe->deckIds[i], source);
    };
    knob.onBeforeGesture = [safe, i]
    {
        if (safe != nullptr)
            safe->beforeUserGesture (safe->deckIds[i], safe->deckKnobs[i].get());
    };

    // Just above its knob, so the header, the dock and the update notice's card stay on top.
    content.addAndMakeVisible (*well, content.getIndexOfChildComponent (&knob) + 1);
    deckWells[i] = std::move (well);
    return true;
}

juce::String VelkorAudioProcessorEditor::deckTip (size_t i, bool legacy) const
{
    return designView ? vlk::hw::stationTip (deckIds[i], legacy) : vlk::hw::macroTip ((int) i, legacy);
}

void VelkorAudioProcessorEditor::endControlGestures (const juce::String& parameterId, juce::Component* spare)
{
    const SafeEditor safe (this);
    for (size_t i = 0; i < deckKnobs.size(); ++i)
    {
        if (parameterId.isNotEmpty() && deckIds[i] != parameterId)
            continue;
        if (deckKnobs[i].get() != spare)
        {
            deckKnobs[i]->endInteraction();
            if (safe == nullptr)
                return;
        }

        // A well's typing holds no gesture; its key and wheel steps do, and end at once here.
        const juce::Component::SafePointer<vlk::hw::ValueWell> well (deckWells[i].get());
        if (well == nullptr || well.getComponent() == spare)
            continue;
        well->getCoalescer().endNow();
        if (safe == nullptr)
            return;
        if (well != nullptr)
            well->cancelEdit();
    }

    screen.endParameterGestures (parameterId, spare);
    if (safe != nullptr && (parameterId.isEmpty() || parameterId == "matchAmount"))
        dock.endGestures (spare);
}

void VelkorAudioProcessorEditor::beforeUserGesture (const juce::String& parameterId, juce::Component* source)
{
    const SafeEditor safe (this);
    endControlGestures (parameterId, source);
    const int band = vlk::hw::eqGainDigit (parameterId);
    if (safe == nullptr || band < 1 || band > 5)
        return;

    // A band set to Cut has no gain to engage.
    if (band == 1 || band == 5)
        if (const auto* type = processor.apvts.getRawParameterValue (band == 1 ? "eq1Type" : "eq5Type");
            type != nullptr && type->load() > 1.5f)
            return;

    auto* bandSwitch = processor.apvts.getParameter (vlk::hw::eqBandSwitch (band));
    if (bandSwitch == nullptr || bandSwitch->getValue() > 0.5f)
        return;
    if (vlk::hw::writeAsGesture (*bandSwitch, 1.0f, this))
        refreshDeckAvailability();
}

void VelkorAudioProcessorEditor::refreshDeckAvailability()
{
    const SafeEditor safe (this);
    const int revision = processor.currentDspRevision();
    const bool legacy = revision < 2;
    // A restored state of another revision changes the wording of every tip.
    const bool retip = legacy != deckTipsLegacy;
    deckTipsLegacy = legacy;

    for (size_t i = 0; i < deckKnobs.size(); ++i)
    {
        if (deckIds[i].isEmpty() || deckWells[i] == nullptr)
            continue;
        auto& knob = *deckKnobs[i];
        const auto id = deckIds[i];
        bool changed = false;

        const bool manual = vlk::hw::isManualDormant (id, designView, processor.apvts);
        if (manual != knob.isDormant())
        {
            endControlGestures (id, nullptr);
            if (safe == nullptr)
                return;
            knob.setDormant (manual);
            if (safe == nullptr)
                return;
            if (deckWells[i] != nullptr)
                deckWells[i]->setEnabled (! manual);
            content.plateDirty = true;
            content.repaint();
            changed = true;
        }
        if (deckIds[i] != id || deckWells[i] == nullptr)
            continue; // rebound meanwhile, and passed over by the bind's own pass

        // The text functions compare without building a string: an unchanged pass allocates nothing.
        const auto standby = manual ? vlk::hw::KnobStandby {} : vlk::hw::knobStandbyFor (id, revision, processor.apvts);
        const int tipKey = manual ? 2 : 1;
        if (knob.isStandby() != (*standby.word != 0) || knob.getStandbyWord() != standby.word)
        {
            knob.setStandby (standby.word);
            content.plateDirty = true;
            content.repaint();
            changed = true;
        }

        if (! changed && ! retip && deckTipKeys[i] == tipKey)
            continue;
        deckTipKeys[i] = tipKey;
        auto tip = deckTip (i, legacy);
        if (tipKey == 2)
            tip << " " << vlk::hw::kManualDormantSentence;
        else if (*standby.word != 0)
            tip << " " << standby.sentence;
        knob.setTooltip (tip);
        deckWells[i]->setTooltip (tip + kTypingHint);
    }
}
