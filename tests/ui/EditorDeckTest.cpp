// The deck on a real processor's editor: what each view and station binds, the host gestures of
// its knobs and wells (heard through the parameters' listeners, the knobs driven through the
// window's peer), the EQ band that a touch switches on, the standby pass's words and tooltips and
// what the plate engraves for them, typing into every value well of the window (the soft cells'
// and the dock's too), and the deck in the render tool's snapshots.
#include "ComponentLookup.h"
#include "Pixels.h"
#include "PrivateKeyboardFocus.h"
#include "WidgetHarness.h"

#include "common/PanelTables.h"
#include "editor/ComponentIds.h"
#include "editor/DeckStandby.h"
#include "editor/KnobFrames.h"
#include "editor/PanelPalette.h"
#include "editor/PanelValueText.h"
#include "editor/PluginEditor.h"
#include "editor/StationTable.h"
#include "editor/StationTips.h"
#include "plugin/PluginProcessor.h"
#include "support/AudioFiles.h"
#include "support/ChildRun.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

namespace ids = vlk::ui::ids;
using Canvas = VelkorAudioProcessorEditor::Content;

namespace vlk::test
{
namespace
{
    using Mods = juce::ModifierKeys;
    using namespace widgets::stations;
    constexpr int kPlay = -1; // in place of a station: the PLAY view

    const juce::String kTypingHint (" Click the value or press Enter to type; Escape cancels.");

    // Deck slot i's knob centre on the canvas; its knob face has a radius of 40 there.
    juce::Point<float> knobCentre (int slot)
    {
        return { 229.0f + 118.0f * (float) slot, 589.0f };
    }

    // The parameter id and tooltip base of deck slot i in a view.
    const char* deckId (int station, int slot)
    {
        return station == kPlay ? vlk::hw::kMacroIds[(size_t) slot]
                                : vlk::hw::kStations[(size_t) station].knobIds[(size_t) slot];
    }

    juce::String baseTip (int station, int slot, bool legacy)
    {
        return station == kPlay ? vlk::hw::macroTip (slot, legacy)
                                : vlk::hw::stationTip (deckId (station, slot), legacy);
    }

    // Restores the processor's own state as saved at a DSP revision: 1 is a project saved before
    // revisions were stored.
    void restoreAtRevision (VelkorAudioProcessor& p, int revision)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        if (revision > 1)
            xml->setAttribute ("dspRevision", revision);
        else
            xml->removeAttribute ("dspRevision");
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
        p.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_EQ (p.currentDspRevision(), revision);
    }

    // A picture of the canvas, or of an area of it at a scale, read in canvas units.
    struct CanvasPicture
    {
        juce::Image image;
        juce::Point<int> origin; // canvas point of the picture's top left
        float scale = 1.0f;

        juce::Colour at (float x, float y) const
        {
            return image.getPixelAt ((int) ((x - (float) origin.x) * scale), (int) ((y - (float) origin.y) * scale));
        }

        // How strongly a knob's photograph is drawn: the mean luma distance from the bare deck
        // (beside the knob, short of its scale) over the inner face.
        float faceContrast (int slot) const
        {
            const auto c = knobCentre (slot);
            const float deck = luma (at (c.x - 60.0f, c.y));
            double sum = 0.0;
            int n = 0;
            for (float y = -36.0f; y <= 36.0f; y += 1.0f / scale)
                for (float x = -36.0f; x <= 36.0f; x += 1.0f / scale)
                    if (x * x + y * y <= 36.0f * 36.0f)
                    {
                        sum += std::abs (luma (at (c.x + x, c.y + y)) - deck);
                        ++n;
                    }
            return (float) (sum / n);
        }

        // The major tick straight above the knob (1.08 to 1.17 radii plus 2.5 units out).
        bool topTick (int slot) const
        {
            const auto c = knobCentre (slot);
            float best = 0.0f;
            for (float y = c.y - 48.0f; y <= c.y - 44.0f; y += 1.0f / scale)
                best = std::max (best, luma (at (c.x, y)));
            return best > 80.0f;
        }

        // The width, in canvas units, of the engraved label under the knob; 0 without ink above
        // `lumaAbove` (a faint label reaches about 60, a dim one about 100).
        float labelWidth (int slot, float lumaAbove = 85.0f) const
        {
            const float left = 159.0f + 118.0f * (float) slot;
            float first = -1.0f, last = -1.0f;
            for (float x = left; x < left + 140.0f; x += 1.0f / scale)
                for (float y = 638.0f; y < 651.0f; y += 1.0f / scale)
                    if (luma (at (x, y)) > lumaAbove)
                    {
                        if (first < 0.0f)
                            first = x;
                        last = x;
                        break;
                    }
            return first < 0.0f ? 0.0f : last - first;
        }
    };

    class EditorDeck : public ::testing::Test
    {
    protected:
        EditorDeck() { editor = std::make_unique<VelkorAudioProcessorEditor> (processor); }

        // PLAY, or DESIGN on a station chosen on the rail.
        void show (int station)
        {
            editor->showDesignView (station != kPlay);
            if (station != kPlay)
                byId<vlk::hw::ScreenView> (*editor, ids::kScreen).selectStation (station);
        }

        // The deck's knob and value well bound to a parameter; the well may be absent.
        vlk::hw::FilmStripKnob& knobFor (const juce::String& id) { return byId<vlk::hw::FilmStripKnob> (*editor, id); }
        vlk::hw::ValueWell* wellFor (const juce::String& id) { return findById<vlk::hw::ValueWell> (*editor, id); }

        // Every part of type T on the canvas itself: the deck's knobs and wells (the dock's are
        // the dock's own).
        template <typename T> std::vector<T*> onCanvas()
        {
            std::vector<T*> found;
            for (auto* child : byId<Canvas> (*editor, ids::kCanvas).getChildren())
                if (auto* part = dynamic_cast<T*> (child))
                    found.push_back (part);
            return found;
        }

        void set (const char* id, float plain) { widgets::setPlain (processor.apvts, id, plain); }
        float plain (const char* id) const
        {
            const auto* p = processor.apvts.getParameter (id);
            return p->convertFrom0to1 (p->getValue());
        }

        // The host's begins, values and ends on one parameter, as letters ("bvve").
        juce::String heard (const juce::String& id) const { return host.heard (id); }

        // Where in the host's hearing an event comes first; -1 when it never does.
        int firstHeard (const juce::String& id, char kind) const
        {
            for (size_t i = 0; i < host.events.size(); ++i)
                if (host.events[i].id == id && host.events[i].kind == kind)
                    return (int) i;
            return -1;
        }

        CanvasPicture picture (juce::Rectangle<int> area, float scale)
        {
            return { byId<Canvas> (*editor, ids::kCanvas).createComponentSnapshot (area, true, scale),
                     area.getPosition(), scale };
        }

        juce::ScopedJuceInitialiser_GUI gui;
        VelkorAudioProcessor processor;
        std::unique_ptr<VelkorAudioProcessorEditor> editor;
        vlk::test::HostLog host { processor };
    };
} // namespace

// PLAY binds the six macros; DESIGN the selected station's knobs, leaving the slots of a station
// with fewer knobs dormant, without a well or a tooltip. Every bound knob has its well in place
// with the knob's tip and the view's accent; a state of DSP revision 1, even one restored while the
// window is open, gives CLEAN its old tip.
TEST_F (EditorDeck, EachViewBindsItsKnobsAndWells)
{
    const auto& layout = vlk::ui::canvasLayout();
    auto& content = byId<Canvas> (*editor, ids::kCanvas);
    int noticeIndex = -1;
    for (int i = 0; i < content.getNumChildComponents(); ++i)
        if (dynamic_cast<ostrel::updates::UpdateNotice*> (content.getChildComponent (i)) != nullptr)
            noticeIndex = i;
    ASSERT_GE (noticeIndex, 0);
    for (int station = kPlay; station < vlk::hw::kNumStations; ++station)
    {
        show (station);
        const auto accent = station == kPlay ? vlk::theme::light : vlk::hw::stageHues[(size_t) station];
        for (int i = 0; i < 6; ++i)
        {
            const juce::String id (deckId (station, i));
            SCOPED_TRACE ((station == kPlay ? juce::String ("PLAY") : vlk::hw::kStations[(size_t) station].name) +
                          " slot " + juce::String (i) + " " + id);
            if (id.isEmpty())
            {
                // Found where the slot lies: a knob bound to nothing carries no ID.
                const auto knobs = onCanvas<vlk::hw::FilmStripKnob>();
                const auto inSlot =
                    std::find_if (knobs.begin(), knobs.end(),
                                  [&] (auto* k) { return k->getBounds() == layout.deckSlots[(size_t) i]; });
                ASSERT_NE (inSlot, knobs.end());
                auto& knob = **inSlot;
                EXPECT_TRUE (knob.getComponentID().isEmpty());
                EXPECT_TRUE (knob.isDormant());
                EXPECT_FALSE (knob.isEnabled());
                EXPECT_TRUE (knob.getTooltip().isEmpty());
                for (auto* well : onCanvas<vlk::hw::ValueWell>())
                    EXPECT_NE (well->getBounds(), layout.valueWells[(size_t) i]) << "no well";
                continue;
            }

            auto& knob = knobFor (id);
            auto* well = wellFor (id);
            EXPECT_EQ (knob.getParentComponent(), &content);
            EXPECT_EQ (knob.getBounds(), layout.deckSlots[(size_t) i]);

            auto& parameter = *processor.apvts.getParameter (id);
            EXPECT_FALSE (knob.isDormant());
            EXPECT_NEAR (knob.getValue(), plain (id.toRawUTF8()), 1e-6);
            EXPECT_EQ (knob.getTextFromValue (knob.getValue()), vlk::hw::formatDenorm (id, plain (id.toRawUTF8())));
            EXPECT_TRUE (knob.getTooltip().startsWith (baseTip (station, i, false)));
            ASSERT_NE (well, nullptr);
            EXPECT_EQ (well->getParentComponent(), &content);
            EXPECT_TRUE (well->isVisible());
            EXPECT_LT (content.getIndexOfChildComponent (well), noticeIndex) << "under the update notice's card";
            EXPECT_EQ (well->getBounds(), layout.valueWells[(size_t) i]);
            EXPECT_EQ (well->getComponentID(), id);
            EXPECT_EQ (&well->getParameter(), &parameter);
            EXPECT_EQ (well->getName(), parameter.getName (64));
            EXPECT_EQ (well->getTooltip(), knob.getTooltip() + kTypingHint);
            EXPECT_EQ (well->getEditor().findColour (juce::TextEditor::highlightColourId),
                       accent.withAlpha ((juce::uint8) 0x4C));
            EXPECT_EQ (well->textForValue (plain (id.toRawUTF8())),
                       vlk::hw::formatExact (parameter, plain (id.toRawUTF8())));
        }
    }

    // A project of DSP revision 1 restored while the window shows PLAY: CLEAN takes its old tip at
    // the next pass.
    show (kPlay);
    restoreAtRevision (processor, 1);
    editor->refreshDeckAvailability();
    const auto legacyClean = juce::String::fromUTF8 (vlk::hw::kLegacyCleanTip);
    EXPECT_EQ (knobFor ("macroClean").getTooltip(), legacyClean);
    EXPECT_EQ (wellFor ("macroClean")->getTooltip(), legacyClean + kTypingHint);
}

// Typing into a well is one host gesture; Return on the text as it opened writes nothing. Opening
// the well's editor ends a knob's step gesture on the same parameter and no other; a preset change
// closes a well left in error; closing the editor ends a gesture it holds.
TEST_F (EditorDeck, WellsTypeOneGestureAndTakeOverTheirParameter)
{
    show (kPlay); // slot 2 is TONE, slot 3 BODY
    auto* well = wellFor ("macroTone");
    ASSERT_NE (well, nullptr);
    auto click = [&] { well->mouseDown (widgets::mouseAt (*well, { 50.0f, 12.0f }, widgets::leftButton)); };
    auto type = [&] (const juce::String& text)
    {
        for (auto c : text)
            well->getEditor().keyPressed (juce::KeyPress (0, {}, c));
        well->getEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpFor (30); // the editor posts its Return
    };
    set ("macroTone", 0.5f);
    host.events.clear();

    click();
    ASSERT_TRUE (well->isEditing());
    EXPECT_EQ (well->getEditor().getText(), "50.0 %");
    type ({});
    EXPECT_FALSE (well->isEditing());
    EXPECT_EQ (host.events.size(), 0u) << "the untouched text";

    click();
    well->getEditor().selectAll();
    type ("70");
    EXPECT_EQ (heard ("macroTone"), "bve");
    EXPECT_EQ (host.total ('b'), 1);
    EXPECT_NEAR (plain ("macroTone"), 0.7f, 1e-6f);

    host.events.clear();
    ASSERT_TRUE (knobFor ("macroTone").keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    ASSERT_TRUE (knobFor ("macroBody").keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    click();
    EXPECT_TRUE (well->isEditing());
    EXPECT_EQ (heard ("macroTone"), "bve");
    EXPECT_EQ (heard ("macroBody"), "bv") << "another parameter's gesture goes on";

    well->getEditor().selectAll();
    type ("300");
    EXPECT_TRUE (well->isShowingError());
    editor->handlePresetsMenuResult (1);
    EXPECT_EQ (wellFor ("macroTone"), well) << "a preset keeps the binding";
    EXPECT_FALSE (well->isEditing());
    EXPECT_FALSE (well->isShowingError());
    EXPECT_TRUE (heard ("macroBody").startsWith ("bve")) << "before the preset's values";

    host.events.clear();
    ASSERT_TRUE (knobFor ("macroBody").keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    editor.reset();
    EXPECT_EQ (heard ("macroBody"), "bve") << "closing the editor";
}

// Touching the gain of an EQ band that is off switches the band on, in a gesture of its own and
// before the touch's gesture opens; the knob's standby word goes at once. A band set to Cut has
// no gain to engage, and a band already on is left alone.
TEST_F (EditorDeck, TouchingTheGainOfABandThatIsOffEngagesIt)
{
    show (SHAPE); // LOW eq1Gain, BODY eq2Gain, PRESENCE eq4Gain and TOP eq5Gain on slots 2 to 5
    vlk::hw::SoftCellComponent* mid = nullptr;
    for (auto* cell : byId<vlk::hw::ScreenView> (*editor, ids::kScreen).getSoftCells())
        if (cell->getParameterId() == "eq3Gain")
            mid = cell;
    ASSERT_NE (mid, nullptr);

    auto stepKnob = [this] (const char* id)
    { return [this, id] { knobFor (id).keyPressed (juce::KeyPress (juce::KeyPress::upKey)); }; };
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;
        std::function<void()> touch;
        const char *gain, *bandSwitch;
        int slot; // the deck slot touched, -1 for the soft cell
        bool engages;
    };
    const Case cases[] {
        { "MID's soft cell, band 3 off",
          { { "eq3On", 0.0f } },
          [&]
          {
              mid->onBeforeGesture ("eq3Gain", mid);
              // The cell's own gesture follows its hook.
              auto* gain = processor.apvts.getParameter ("eq3Gain");
              gain->beginChangeGesture();
              gain->setValueNotifyingHost (0.6f);
              gain->endChangeGesture();
          },
          "eq3Gain",
          "eq3On",
          -1,
          true },
        { "BODY's knob, band 2 off", { { "eq2On", 0.0f } }, stepKnob ("eq2Gain"), "eq2Gain", "eq2On", 3, true },
        { "LOW's knob, band 1 off at Bell",
          { { "eq1On", 0.0f }, { "eq1Type", 1.0f } },
          stepKnob ("eq1Gain"),
          "eq1Gain",
          "eq1On",
          2,
          true },
        { "LOW's knob, band 1 off at Cut",
          { { "eq1On", 0.0f }, { "eq1Type", 2.0f } },
          stepKnob ("eq1Gain"),
          "eq1Gain",
          "eq1On",
          2,
          false },
        { "TOP's well, band 5 off at Shelf",
          { { "eq5On", 0.0f }, { "eq5Type", 0.0f } },
          [this]
          {
              // Opening the well touches the gain; the typed value is its gesture.
              auto& well = *wellFor ("eq5Gain");
              well.mouseDown (widgets::mouseAt (well, { 50.0f, 12.0f }, widgets::leftButton));
              well.getEditor().keyPressed (juce::KeyPress (0, {}, '3'));
              well.getEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
              pumpFor (30);
          },
          "eq5Gain",
          "eq5On",
          5,
          true },
        { "PRESENCE's knob, band 4 on", { { "eq4On", 1.0f } }, stepKnob ("eq4Gain"), "eq4Gain", "eq4On", 4, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (const auto& [id, value] : c.settings)
            set (id, value);
        editor->refreshDeckAvailability();
        const bool wasOn = plain (c.bandSwitch) > 0.5f;
        host.events.clear();

        c.touch();
        EXPECT_EQ (heard (c.bandSwitch), c.engages ? "bve" : "");
        EXPECT_EQ (plain (c.bandSwitch) > 0.5f, wasOn || c.engages);
        if (c.engages)
        {
            EXPECT_LT (firstHeard (c.bandSwitch, 'e'), firstHeard (c.gain, 'b')) << "the band first";
        }
        if (c.slot >= 0)
        {
            EXPECT_NE (firstHeard (c.gain, 'b'), -1) << "the touch's own gesture";
            if (c.engages)
            {
                EXPECT_FALSE (knobFor (c.gain).isStandby()) << "the band is on at once";
            }
        }
        editor->endControlGestures ({}, nullptr);
    }
}

// The standby pass's rules, in both DSP revisions' wording: the status word each knob takes and
// the sentence its tooltips add, or, for the compressors' MANUAL controls in DESIGN, dormancy with
// a disabled well. Everything a case does not name is on, in Bell, on the Natural path in MIX.
TEST_F (EditorDeck, StandbyRules)
{
    const std::pair<const char*, float> everythingOn[] {
        { "inHpOn", 1.0f },   { "gateOn", 1.0f },   { "breathOn", 1.0f }, { "cleanOn", 1.0f }, { "tuneOn", 1.0f },
        { "eq1On", 1.0f },    { "eq2On", 1.0f },    { "eq3On", 1.0f },    { "eq4On", 1.0f },   { "eq5On", 1.0f },
        { "eq1Type", 1.0f },  { "eq5Type", 1.0f },  { "dhOn", 1.0f },     { "deOn", 1.0f },    { "c1On", 1.0f },
        { "c2On", 1.0f },     { "c1Manual", 0.0f }, { "c2Manual", 0.0f }, { "satOn", 1.0f },   { "airOn", 1.0f },
        { "dblOn", 1.0f },    { "dlyOn", 1.0f },    { "revOn", 1.0f },    { "riderOn", 1.0f }, { "limOn", 1.0f },
        { "tunePath", 1.0f }, { "mode", 1.0f },
    };
    const char* const cut = "Inactive while this band's TYPE is Cut, which has no gain; the setting is stored.";
    const char* const bandOff = "Band off: touching this control engages the band.";
    const char* const cleanOff = "Dormant: DE-HARSH, DE-ESS, BREATH and CLEAN are off.";
    const char* const legacyCleanOff = "Dormant: DE-HARSH and DE-ESS are off.";
    const char* const toneOff = "Dormant: every EQ band and AIR are off.";
    const char* const bodyManual =
        "Dormant: the compressors run MANUAL, which this macro does not drive, and SAT is off.";
    const char* const classic =
        "Natural path only; stored while the path in use is Classic (TRACK always runs Classic).";

    struct Case
    {
        const char* what;
        int station, slot;
        std::vector<std::pair<const char*, float>> settings;
        const char* word = "";
        const char* sentence = "";
        const char* legacyWord = nullptr; // at revision 1, when it differs
        const char* legacySentence = nullptr;
        bool manual = false;
    };
    const Case cases[] {
        { "a: LOW, band 1 on at Cut", SHAPE, 2, { { "eq1Type", 2.0f } }, "CUT", cut },
        { "a: LOW, band 1 off at Bell", SHAPE, 2, { { "eq1On", 0.0f } }, "OFF", bandOff },
        { "a: TOP, band 5 off at Cut", SHAPE, 5, { { "eq5On", 0.0f }, { "eq5Type", 2.0f } }, "CUT", cut },
        { "a: BODY, band 2 off", SHAPE, 3, { { "eq2On", 0.0f } }, "OFF", bandOff },
        { "a: PRESENCE, band 4 on", SHAPE, 4, {} },
        { "b: TUNE macro, TUNE off", kPlay, 0, { { "tuneOn", 0.0f } }, "OFF", "Dormant: TUNE is off." },
        { "b: TUNE macro, TUNE on", kPlay, 0, {} },
        { "c: CLEAN, DE-HARSH and DE-ESS off, BREATH on",
          kPlay,
          1,
          { { "dhOn", 0.0f }, { "deOn", 0.0f }, { "cleanOn", 0.0f } },
          "",
          "",
          "OFF",
          legacyCleanOff },
        { "c: CLEAN, all four off",
          kPlay,
          1,
          { { "dhOn", 0.0f }, { "deOn", 0.0f }, { "breathOn", 0.0f }, { "cleanOn", 0.0f } },
          "OFF",
          cleanOff,
          "OFF",
          legacyCleanOff },
        { "c: CLEAN, DE-ESS alone on", kPlay, 1, { { "dhOn", 0.0f }, { "breathOn", 0.0f }, { "cleanOn", 0.0f } } },
        { "d: TONE, AIR and every band off",
          kPlay,
          2,
          { { "airOn", 0.0f },
            { "eq1On", 0.0f },
            { "eq2On", 0.0f },
            { "eq3On", 0.0f },
            { "eq4On", 0.0f },
            { "eq5On", 0.0f } },
          "OFF",
          toneOff },
        { "d: TONE, AIR off, bands 1 and 5 on at Cut",
          kPlay,
          2,
          { { "airOn", 0.0f },
            { "eq2On", 0.0f },
            { "eq3On", 0.0f },
            { "eq4On", 0.0f },
            { "eq1Type", 2.0f },
            { "eq5Type", 2.0f } },
          "OFF",
          toneOff },
        { "d: TONE, AIR off, band 3 on",
          kPlay,
          2,
          { { "airOn", 0.0f }, { "eq1On", 0.0f }, { "eq2On", 0.0f }, { "eq4On", 0.0f }, { "eq5On", 0.0f } } },
        { "e: BODY, both compressors MANUAL, SAT off",
          kPlay,
          3,
          { { "c1Manual", 1.0f }, { "c2Manual", 1.0f }, { "satOn", 0.0f } },
          "MANUAL",
          bodyManual },
        { "e: BODY, the FET alone and MANUAL, SAT off",
          kPlay,
          3,
          { { "c2On", 0.0f }, { "c1Manual", 1.0f }, { "satOn", 0.0f } },
          "MANUAL",
          bodyManual },
        { "e: BODY, both compressors and SAT off",
          kPlay,
          3,
          { { "c1On", 0.0f }, { "c2On", 0.0f }, { "satOn", 0.0f } },
          "OFF",
          "Dormant: both compressors and SAT are off." },
        { "e: BODY, the OPTO automatic", kPlay, 3, { { "c1Manual", 1.0f }, { "satOn", 0.0f } } },
        { "e: BODY, SAT on", kPlay, 3, { { "c1Manual", 1.0f }, { "c2Manual", 1.0f } } },
        { "f: SPACE, DELAY and REVERB off",
          kPlay,
          4,
          { { "dlyOn", 0.0f }, { "revOn", 0.0f } },
          "OFF",
          "Dormant: DELAY and REVERB are off." },
        { "f: SPACE, DELAY on", kPlay, 4, { { "revOn", 0.0f } } },
        { "g: LEVEL, the RIDER off", kPlay, 5, { { "riderOn", 0.0f } }, "OFF", "Dormant: the RIDER is off." },
        { "h: HP FREQ, HP off", IN, 1, { { "inHpOn", 0.0f } }, "OFF", "Stored while HP is off." },
        { "h: FLOOR, CLEAN off", IN, 5, { { "cleanOn", 0.0f } }, "OFF", "Stored while CLEAN is off." },
        { "h: FET BLEND, the FET off", COMP, 2, { { "c1On", 0.0f } }, "OFF", "Stored while the FET is off." },
        { "h: WIDTH, DOUBLE off", DOUBLE, 3, { { "dblOn", 0.0f } }, "OFF", "Stored while DOUBLE is off." },
        { "h: DECAY, REVERB off", SPACE, 4, { { "revOn", 0.0f } }, "OFF", "Stored while REVERB is off." },
        { "h: CEILING, LIMIT off", LEVEL, 3, { { "limOn", 0.0f } }, "OFF", "Stored while LIMIT is off." },
        { "h: IN GAIN, with HP and GATE off", IN, 0, { { "inHpOn", 0.0f }, { "gateOn", 0.0f } } },
        { "h: OUT, with the RIDER and LIMIT off", LEVEL, 4, { { "riderOn", 0.0f }, { "limOn", 0.0f } } },
        { "i: THROAT in TRACK on the Natural path", TUNE, 3, { { "mode", 0.0f } }, "CLASSIC", classic },
        { "i: THROAT on the Classic path in MIX", TUNE, 3, { { "tunePath", 0.0f } }, "CLASSIC", classic },
        { "i: THROAT on the Natural path in MIX", TUNE, 3, {} },
        { "i: THROAT, TUNE off",
          TUNE,
          3,
          { { "tuneOn", 0.0f }, { "mode", 0.0f } },
          "OFF",
          "Stored while TUNE is off." },
        { "MANUAL: FET AMT", COMP, 0, { { "c1Manual", 1.0f } }, "", "", nullptr, nullptr, true },
        { "MANUAL: FET SPEED, the FET off too",
          COMP,
          1,
          { { "c1Manual", 1.0f }, { "c1On", 0.0f } },
          "",
          "",
          nullptr,
          nullptr,
          true },
        { "MANUAL off again: FET SPEED", COMP, 1, {} },
        { "MANUAL: OPTO AMT", COMP, 3, { { "c2Manual", 1.0f } }, "", "", nullptr, nullptr, true },
        { "MANUAL: OPTO AMT ignores the FET's", COMP, 3, { { "c1Manual", 1.0f } } },
        { "MANUAL: FET BLEND acts", COMP, 2, { { "c1Manual", 1.0f } } },
        { "MANUAL in PLAY: BODY acts", kPlay, 3, { { "c1Manual", 1.0f }, { "c2Manual", 1.0f } } },
    };

    for (const int revision : { 2, 1 })
    {
        restoreAtRevision (processor, revision);
        const bool legacy = revision < 2;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + " at revision " + juce::String (revision));
            for (const auto& [id, value] : everythingOn)
                set (id, value);
            for (const auto& [id, value] : c.settings)
                set (id, value);
            show (c.station);
            editor->refreshDeckAvailability();

            const juce::String word (legacy && c.legacyWord != nullptr ? c.legacyWord : c.word);
            const juce::String sentence (legacy && c.legacySentence != nullptr ? c.legacySentence : c.sentence);
            auto tip = baseTip (c.station, c.slot, legacy);
            if (c.manual)
                tip << " " << vlk::hw::kManualDormantSentence;
            else if (word.isNotEmpty())
                tip << " " << sentence;

            auto& knob = knobFor (deckId (c.station, c.slot));
            auto* well = wellFor (deckId (c.station, c.slot));
            ASSERT_NE (well, nullptr);
            EXPECT_EQ (knob.getStandbyWord(), word);
            EXPECT_EQ (knob.isStandby(), word.isNotEmpty());
            EXPECT_EQ (knob.isDormant(), c.manual);
            EXPECT_EQ (well->isEnabled(), ! c.manual);
            EXPECT_EQ (knob.getTooltip(), tip);
            EXPECT_EQ (well->getTooltip(), tip + kTypingHint);
        }
    }
}

// Switching MANUAL on ends a gesture on the knobs it puts to sleep, and off again wakes them.
// The plate engraves what the pass decides: the standby word after the label, no scale and a
// faint label for a dormant knob; a pass with nothing changed repaints nothing and writes no
// tooltip. Pictures of a knob and its well at 4x, in each state.
TEST_F (EditorDeck, ThePlateShowsWhatThePassDecides)
{
    struct Case
    {
        const char* what;
        int station, slot;
        const char* id;
        float off, on; // the value that puts the knob on standby or to sleep, and the one that wakes it
        const char* word;
        bool dormant;
    };
    const Case cases[] {
        { "BODY band off", SHAPE, 3, "eq2On", 0.0f, 1.0f, "OFF", false },
        { "FET AMT under MANUAL", COMP, 0, "c1Manual", 1.0f, 0.0f, "", true },
        { "LEVEL macro, rider off", kPlay, 5, "riderOn", 0.0f, 1.0f, "OFF", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        set (c.id, c.on);
        show (c.station);
        const juce::Rectangle<int> crop (159 + 118 * c.slot, 519, 140, 165);
        const juce::String knobId (deckId (c.station, c.slot));
        auto& knob = knobFor (knobId);
        const auto awake = picture (crop, 4.0f);

        // A step gesture open on the knob when its state changes.
        host.events.clear();
        ASSERT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
        set (c.id, c.off);
        editor->refreshDeckAvailability();
        EXPECT_EQ (knob.getStandbyWord(), c.word);
        EXPECT_EQ (knob.isDormant(), c.dormant);
        EXPECT_EQ (heard (knobId), c.dormant ? "bve" : "bv") << "sleep ends the gesture";
        EXPECT_TRUE (byId<Canvas> (*editor, ids::kCanvas).plateDirty);
        const auto asleep = picture (crop, 4.0f);
        widgets::writePng (asleep.image, "deck-knob-and-well-" + juce::String (c.dormant ? "dormant" : "standby") +
                                             "-" + juce::String (c.slot) + "-4x");
        editor->endControlGestures ({}, nullptr);

        // Standby dims the photograph to 0.55 and lengthens the label by " / " and the word;
        // dormancy dims it to 0.45, drops the scale and leaves a faint label.
        const float ratio = asleep.faceContrast (c.slot) / awake.faceContrast (c.slot);
        EXPECT_NEAR (ratio, c.dormant ? 0.45f : 0.55f, 0.08f);
        EXPECT_TRUE (awake.topTick (c.slot));
        EXPECT_EQ (asleep.topTick (c.slot), ! c.dormant);
        if (c.dormant)
        {
            EXPECT_EQ (asleep.labelWidth (c.slot), 0.0f) << "nothing bright";
            EXPECT_NEAR (asleep.labelWidth (c.slot, 40.0f), awake.labelWidth (c.slot), 1.0f) << "only faint";
        }
        else
        {
            EXPECT_GT (asleep.labelWidth (c.slot), awake.labelWidth (c.slot) + 20.0f);
        }

        // Nothing changed: no repaint of the canvas, the knobs or the wells, and the same tooltips.
        auto& canvas = byId<Canvas> (*editor, ids::kCanvas);
        ASSERT_FALSE (canvas.plateDirty);
        std::vector<widgets::RepaintCounter*> counters { &widgets::RepaintCounter::attach (canvas) };
        std::vector<const void*> tips;
        const auto knobs = onCanvas<vlk::hw::FilmStripKnob>();
        const auto wells = onCanvas<vlk::hw::ValueWell>();
        ASSERT_EQ (knobs.size(), 6u);
        for (auto* deckKnob : knobs)
        {
            counters.push_back (&widgets::RepaintCounter::attach (*deckKnob));
            tips.push_back (deckKnob->getTooltip().getCharPointer().getAddress());
        }
        for (auto* well : wells)
        {
            counters.push_back (&widgets::RepaintCounter::attach (*well));
            tips.push_back (well->getTooltip().getCharPointer().getAddress());
        }
        for (auto* counter : counters)
            counter->count = 0; // attaching repaints
        editor->refreshDeckAvailability();
        editor->timerCallback();
        for (auto* counter : counters)
            EXPECT_EQ (counter->count, 0);
        std::vector<const void*> tipsAfter;
        for (auto* deckKnob : knobs)
            tipsAfter.push_back (deckKnob->getTooltip().getCharPointer().getAddress());
        for (auto* well : wells)
            tipsAfter.push_back (well->getTooltip().getCharPointer().getAddress());
        EXPECT_EQ (tipsAfter, tips);
        EXPECT_FALSE (canvas.plateDirty);

        // Waking up repaints, and the plate shows the knob as it was.
        set (c.id, c.on);
        editor->refreshDeckAvailability();
        EXPECT_GT (counters[0]->count, 0);
        EXPECT_TRUE (canvas.plateDirty);
        canvas.setCachedComponentImage (nullptr);
        for (auto* deckKnob : knobs)
            deckKnob->setCachedComponentImage (nullptr);
        for (auto* well : wells)
            well->setCachedComponentImage (nullptr);
        const auto again = picture (crop, 4.0f);
        EXPECT_NEAR (again.faceContrast (c.slot) / awake.faceContrast (c.slot), 1.0f, 0.03f);
        EXPECT_NEAR (again.labelWidth (c.slot), awake.labelWidth (c.slot), 0.5f);
        if (c.station == kPlay)
            widgets::writePng (again.image, "deck-knob-and-well-" + juce::String (c.slot) + "-4x");
    }
}

// Thirty different positions of a deck knob go through the shared cache of 24 frames: the six
// drawn first are the ones it lets go.
TEST_F (EditorDeck, AKnobTurnedOverThirtyFramesKeepsTheLastTwentyFour)
{
    show (kPlay);
    auto& knob = knobFor ("macroTone");
    std::set<int> lastDrawn;
    for (int k = 0; k < 30; ++k)
    {
        const int frame = 3 * k;
        set ("macroTone", (float) frame / 90.0f);
        knob.createComponentSnapshot (knob.getLocalBounds());
        if (k >= 6)
            lastDrawn.insert (frame);
    }
    std::set<int> held;
    for (const auto& entry : vlk::hw::assets::detail::heroStrip().getEntries())
        held.insert (entry.frame);
    EXPECT_EQ (held, lastDrawn);
}

namespace
{
    // The editor in a window on the display, driven through its peer as the platform would.
    class EditorDeckWindow : public EditorDeck
    {
    protected:
        EditorDeckWindow()
        {
            editor->setTopLeftPosition (40, 40);
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            editor->setVisible (true);
            pumpUntil ([this] { return editor->isShowing(); }, 3000);
        }
        ~EditorDeckWindow() override
        {
            Mods::currentModifiers = {};
            if (editor != nullptr)
                editor->removeFromDesktop();
        }

        // One pointer event at a canvas point (the canvas is at scale 1), 20 ms after the last.
        void pointer (juce::Point<float> at, Mods mods)
        {
            Mods::currentModifiers = mods;
            editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                                 juce::MouseInputSource::defaultPressure,
                                                 juce::MouseInputSource::defaultOrientation, clock += 20);
        }

        // The pointer away over the screen; the next press is a second later, never a double click.
        void leave()
        {
            pointer ({ 590.0f, 300.0f }, {});
            clock += 1000;
        }

        void wheel (juce::Point<float> at, float deltaY, juce::int64 time)
        {
            editor->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at, time,
                                                 { 0.0f, deltaY, false, false, false });
        }

        juce::int64 clock = juce::Time::currentTimeMillis();
    };

    const Mods left (Mods::leftButtonModifier);
} // namespace

// Each touch of a deck knob is one host gesture: a drag, with its value texts on the screen's
// message line; three arrow presses 100 ms apart, ending 400 ms after the last; a press followed
// 200 ms later by a click, which closes the press's gesture first; a wheel event delivered twice,
// which steps once.
TEST_F (EditorDeckWindow, EachTouchOfAKnobIsOneGesture)
{
    show (kPlay);
    auto& knob = knobFor ("macroTone");
    const auto centre = knobCentre (2);
    auto start = [this]
    {
        set ("macroTone", 0.5f);
        host.events.clear();
    };

    start();
    pointer (centre, left);
    pointer (centre - juce::Point<float> (0.0f, 10.0f), left);
    pointer (centre - juce::Point<float> (0.0f, 20.0f), left);
    pointer (centre - juce::Point<float> (0.0f, 20.0f), {});
    leave();
    EXPECT_EQ (heard ("macroTone").removeCharacters ("v"), "be");
    EXPECT_GT (heard ("macroTone").length(), 3);
    EXPECT_EQ (host.total ('b'), 1);
    EXPECT_GT (plain ("macroTone"), 0.55f);
    EXPECT_EQ (byId<vlk::hw::ScreenView> (*editor, ids::kScreen).getMessage(),
               vlk::hw::formatDenorm ("macroTone", plain ("macroTone")));

    // Another window may hold the display's focus; the steps go to the knob, which takes none.
    knob.giveAwayKeyboardFocus();
    knob.setWantsKeyboardFocus (false);
    juce::uint32 quietMs = 0;
    EXPECT_TRUE (onTime (
        [&]
        {
            knob.endInteraction();
            start();
            const auto lastPressMs = pressApart (
                3, 100, 390, [&] { EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey))); });
            if (lastPressMs == 0)
                return false;
            EXPECT_EQ (heard ("macroTone"), "bvvv");
            EXPECT_NEAR (plain ("macroTone"), 0.65f, 1e-5f);
            EXPECT_TRUE (pumpUntil ([&] { return heard ("macroTone") == "bvvve"; }, 3000)) << heard ("macroTone");
            quietMs = host.lastEndMs - lastPressMs;
            EXPECT_GE (quietMs, 400u);
            return quietMs <= 460u + 60u; // a little slack for the delivery of the callback
        }))
        << "the gesture ended " << quietMs << " ms after the last press";

    ASSERT_TRUE (onTime (
        [&]
        {
            knob.endInteraction();
            start();
            EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
            const auto pressedMs = juce::Time::getMillisecondCounter();
            pumpFor (200);
            return juce::Time::getMillisecondCounter() - pressedMs < 390;
        }));
    pointer (centre, left);
    EXPECT_EQ (heard ("macroTone"), "bveb");
    pointer (centre, {});
    EXPECT_EQ (heard ("macroTone"), "bvebe");
    leave();

    start();
    const auto time = clock += 20;
    wheel (centre, 0.42f, time);
    wheel (centre, 0.42f, time);
    EXPECT_NEAR (plain ("macroTone"), 0.55f, 1e-5f);
    EXPECT_EQ (heard ("macroTone"), "bv");
    editor->endControlGestures ({}, nullptr);
    EXPECT_EQ (heard ("macroTone"), "bve") << "asked to, the editor ends the wheel's gesture at once";
    EXPECT_EQ (host.total ('b'), 1);
}

// Switching from PLAY to DESIGN while a macro is dragged ends the drag's gesture while the knob is
// still the macro's; the rest of the drag moves nothing.
TEST_F (EditorDeckWindow, SwitchingTheViewMidDragEndsTheGestureBeforeRebinding)
{
    show (kPlay);
    // The binding of slot 2's knob when the host hears a gesture on TONE end.
    auto& slot2 = knobFor ("macroTone");
    juce::StringArray bindingsAtTheEnd;
    HostLog tone (*processor.apvts.getParameter ("macroTone"));
    tone.onEnd = [&] (const juce::String&) { bindingsAtTheEnd.add (slot2.getComponentID()); };

    const auto centre = knobCentre (2);
    host.events.clear();
    pointer (centre, left);
    pointer (centre - juce::Point<float> (0.0f, 10.0f), left);
    EXPECT_EQ (heard ("macroTone"), "bv");
    const float dragged = plain ("macroTone");

    editor->showDesignView (true);
    EXPECT_EQ (heard ("macroTone"), "bve");
    EXPECT_EQ (bindingsAtTheEnd, juce::StringArray ("macroTone"));
    EXPECT_EQ (slot2.getComponentID(), "tuneHumanize");

    pointer (centre - juce::Point<float> (0.0f, 40.0f), left);
    pointer (centre - juce::Point<float> (0.0f, 40.0f), {});
    leave();
    EXPECT_EQ (heard ("macroTone"), "bve");
    EXPECT_EQ (plain ("macroTone"), dragged);
    EXPECT_EQ (heard ("tuneHumanize"), "");
}

// The frame loop and the housekeeping timer both run the standby pass.
TEST_F (EditorDeckWindow, TheFrameLoopAndTheTimerRunThePass)
{
    show (kPlay);
    auto& level = knobFor ("macroLevel");
    set ("riderOn", 0.0f);
    editor->stepFrame (16.67f);
    EXPECT_EQ (level.getStandbyWord(), "OFF");
    set ("riderOn", 1.0f);
    editor->timerCallback();
    EXPECT_EQ (level.getStandbyWord(), "");
}

// A double-click on a value well of the window opens it with the whole value selected, as a click
// does, so what is typed replaces the value: PLAY's TONE well, SHAPE's BODY well, a soft cell's
// well (SHAPE's MID) and the dock's MATCH well, each double-clicked on its number, typed into and
// committed with Return through the window. The framework's editor took the second click as a
// word pick: TONE at 50 % typed 70 became 51 %, BODY at -1.50 DB typed 2 became -1.2 DB.
TEST_F (EditorDeckWindow, ADoubleClickedWellTakesTheTypedValueWhole)
{
    const widgets::PrivateKeyboardFocus privateFocus;
    auto& screen = byId<vlk::hw::ScreenView> (*editor, ids::kScreen);
    auto cellWell = [&screen] (const juce::String& id) -> vlk::hw::ValueWell*
    {
        for (auto* cell : screen.getSoftCells())
            if (auto* well = cell->getEntry();
                well != nullptr &&
                dynamic_cast<juce::AudioProcessorParameterWithID&> (well->getParameter()).paramID == id)
                return well;
        return nullptr;
    };

    struct Case
    {
        const char* what;
        int station;
        const char* id;
        float before;
        const char* typed;
        float after;
        bool inCell; // a soft cell's well, its number at the left; else a well centred on it
    };
    const Case cases[] {
        { "PLAY's TONE well", kPlay, "macroTone", 0.5f, "70", 0.7f, false },
        { "SHAPE's BODY well", SHAPE, "eq2Gain", -1.5f, "2", 2.0f, false },
        { "SHAPE's MID cell", SHAPE, "eq3Gain", 4.5f, "-3", -3.0f, true },
        { "the dock's MATCH well", kPlay, "matchAmount", 100.0f, "80", 80.0f, false },
    };
    for (const auto& c : cases)
    {
        show (c.station);
        screen.setMix (c.station == kPlay ? 0.0f : 1.0f);
        set (c.id, c.before);
        auto* well = c.inCell ? cellWell (c.id) : findById<vlk::hw::ValueWell> (*editor, c.id);
        ASSERT_NE (well, nullptr) << c.what;
        const auto box = well->getLocalBounds().toFloat();
        const auto at = editor->getLocalPoint (
            well, c.inCell ? juce::Point<float> (box.getX() + 20.0f, box.getCentreY()) : box.getCentre());

        host.events.clear();
        for (int press = 0; press < 2; ++press)
        {
            pointer (at, left);
            pointer (at, {});
        }
        ASSERT_TRUE (well->isEditing()) << c.what;
        for (auto key : juce::String (c.typed))
            editor->getPeer()->handleKeyPress (key, key);
        editor->getPeer()->handleKeyPress (juce::KeyPress::returnKey, 0);
        EXPECT_TRUE (pumpUntil ([well] { return ! well->isEditing(); }, 2000)) << c.what;
        EXPECT_NEAR (plain (c.id), c.after, 1e-4f) << c.what;
        EXPECT_EQ (heard (c.id), "bve") << c.what;
        leave();
    }
}

// Tab and Shift+Tab leave an open value well as a click elsewhere does: PLAY's TONE at 50 % typed
// 70 is committed, the focus moves to the control after the well or before it in the window's
// order, and an Escape then changes nothing. Shift+Tab gave the focus to the well itself, which
// handed it straight back to its editor: the box stayed open and the Escape threw the 70 away.
TEST_F (EditorDeckWindow, TabAndShiftTabCommitAnOpenWellAndMoveTheFocus)
{
    const widgets::PrivateKeyboardFocus privateFocus;
    show (kPlay);
    byId<vlk::hw::ScreenView> (*editor, ids::kScreen).setMix (0.0f);
    auto* well = wellFor ("macroTone");
    ASSERT_NE (well, nullptr);
    const auto at = editor->getLocalPoint (well, well->getLocalBounds().toFloat().getCentre());
    auto* peer = editor->getPeer();

    for (const bool back : { false, true })
    {
        SCOPED_TRACE (back ? "Shift+Tab" : "Tab");
        set ("macroTone", 0.5f);
        host.events.clear();
        pointer (at, left);
        pointer (at, {});
        ASSERT_TRUE (well->isEditing());
        ASSERT_TRUE (well->getEditor().hasKeyboardFocus (false));
        // Where the window's own order goes from the open editor, or back from the well.
        const auto order = well->createKeyboardFocusTraverser();
        auto* const expected = back ? order->getPreviousComponent (well) : order->getNextComponent (&well->getEditor());
        ASSERT_NE (expected, nullptr);

        for (auto key : juce::String ("70"))
            peer->handleKeyPress (key, key);
        peer->handleKeyPress (
            juce::KeyPress (juce::KeyPress::tabKey, back ? Mods::shiftModifier : Mods::noModifiers, 0));
        EXPECT_TRUE (pumpUntil ([well] { return ! well->isEditing(); }, 2000));
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), expected);
        EXPECT_FALSE (well->hasKeyboardFocus (true));

        peer->handleKeyPress (juce::KeyPress::escapeKey, 0);
        pumpFor (50);
        EXPECT_FALSE (well->isEditing());
        EXPECT_NEAR (plain ("macroTone"), 0.7f, 1e-4f);
        EXPECT_EQ (heard ("macroTone"), "bve");
        leave();
    }
}

namespace
{
    // The render tool's window at 1180 x 720, playing the demo vocal.
    class DeckSnapshot : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            const auto made = runProgram (VLK_DEMO_VOCAL, { demo.getFullPathName() });
            ASSERT_EQ (made.exitCode, 0) << made.output;
        }

        CanvasPicture snapshot (const juce::String& name, const juce::StringArray& extra)
        {
            const auto png = pictureFile (name);
            juce::StringArray args { demo.getFullPathName(), out.getFullPathName(), "--snapshot",
                                     png.getFullPathName() };
            args.addArray (extra);
            const auto run = runProgram (VLK_RENDER_TOOL, args);
            EXPECT_EQ (run.exitCode, 0) << run.output;
            return { juce::ImageFileFormat::loadFrom (png), {}, 1.0f };
        }

        TempFolder folder;
        juce::File demo = folder.path.getChildFile ("demo.wav");
        juce::File out = folder.path.getChildFile ("out.wav");
    };
} // namespace

// PLAY's six macros drawn whole with their scales; DESIGN on SHAPE with its four EQ knobs on
// standby (every band is off by default) drawn at 0.55; COMP with the FET's MANUAL on: its amount
// and speed asleep at 0.45 without scales, and its empty sixth slot asleep too.
TEST_F (DeckSnapshot, PlayShapeAndCompWithManual)
{
    struct Case
    {
        const char* name;
        juce::StringArray extra;
        std::array<float, 6> strength; // of each photograph, against PLAY's TUNE knob
        std::array<bool, 6> scale;
    };
    const Case cases[] {
        { "deck-play.png", {}, { 1, 1, 1, 1, 1, 1 }, { true, true, true, true, true, true } },
        { "deck-design-shape.png",
          { "--station", "SHAPE" },
          { 1, 1, 0.55f, 0.55f, 0.55f, 0.55f },
          { true, true, true, true, true, true } },
        { "deck-design-comp-manual.png",
          { "--set", "c1Manual=1", "--station", "COMP" },
          { 0.45f, 0.45f, 1, 1, 1, 0.45f },
          { false, false, true, true, true, false } },
    };
    float reference = 0.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto picture = snapshot (c.name, c.extra);
        ASSERT_EQ (picture.image.getWidth(), 1180);
        ASSERT_EQ (picture.image.getHeight(), 720);
        if (reference == 0.0f)
            reference = picture.faceContrast (0);
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_NEAR (picture.faceContrast (i) / reference, c.strength[(size_t) i], 0.08f) << "slot " << i;
            EXPECT_EQ (picture.topTick (i), c.scale[(size_t) i]) << "slot " << i;
        }
    }
}
} // namespace vlk::test
