// The reference dock on stub providers and a real processor's MATCH parameter: its layout and
// words, which drags it takes and what a drop hands over, the status through an answer and a
// failure's five seconds on a clock of the test's own, the LEARN line and latch, the gestures of
// the knob and the well, the file dialog and its answer, and its drawing measured on pixels.
#include "Pixels.h"
#include "WidgetHarness.h"

#include "editor/HwDock.h"
#include "editor/PanelPalette.h"
#include "editor/ParameterFeel.h"
#include "plugin/PluginProcessor.h"
#include "shared/toolkit/BrandFont.h"
#include "support/AudioFiles.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using vlk::hw::HwDock;

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

class ReferenceDock : public ::testing::Test
{
protected:
    ReferenceDock()
    {
        dock.setSize (226, 124);
        dock.onReference = [this] (const juce::File& file, bool isMix) { handed.push_back ({ file, isMix }); };
        dock.hasProfile = [this] { return profile; };
        dock.profileIsMix = [this] { return mix; };
        dock.resultCount = [this] { return count; };
        dock.failureText = [this] { return failure; };
        dock.isPresetTarget = [this] { return target; };
        dock.onLearn = [this] { ++learns; };
        dock.voiceState = [this] { return capture; };
        dock.voiceSeconds = [this] { return seconds; };
        dock.hasVoice = [this] { return voice; };
        dock.onBeforeGesture = [this] (const juce::String& id, juce::Component* source) {
            hooks.push_back ({ id, source });
        };
        dock.millisecondCounter = [this] { return clockMs; };
    }

    // The analysis answers the request on show with `text` (empty: matched).
    void answer (const juce::String& text)
    {
        ++count;
        failure = text;
        profile = profile || text.isEmpty();
    }

    juce::String dropPath (const char* name) const { return folder.path.getChildFile (name).getFullPathName(); }

    // The host's events on matchAmount as letters, each run of values once: b begins, v values,
    // e ends.
    juce::String heard() const { return host.gestures ("matchAmount"); }

    juce::ScopedJuceInitialiser_GUI gui;
    vlk::test::TempFolder folder;
    VelkorAudioProcessor processor;
    vlk::test::HostLog host { processor };
    HwDock dock { processor.apvts };

    struct Handed
    {
        juce::File file;
        bool isMix;
    };
    std::vector<Handed> handed;
    struct Hook
    {
        juce::String id;
        juce::Component* source;
    };
    std::vector<Hook> hooks;
    bool profile = false, mix = false, target = false, voice = false;
    int count = 0, capture = 0, learns = 0;
    float seconds = 0.0f;
    juce::String failure;
    juce::uint32 clockMs = 1000;
};
} // namespace

TEST_F (ReferenceDock, TheBayIsLaidOutAndLabelled)
{
    auto* well = dock.getMatchWell();
    ASSERT_NE (well, nullptr);
    struct Case
    {
        juce::Component& control;
        juce::Rectangle<int> bounds;
        juce::String id;
        juce::String tooltip;
    };
    const Case cases[] = {
        { dock.getJewel(),
          { 169, 4, 36, 36 },
          {},
          utf8 ("REFERENCE \xE2\x80\x94 lit while a reference you loaded drives the match; a factory chain's "
                "built-in target leaves it dark") },
        { dock.getMatchKnob(),
          { 158, 55, 58, 58 },
          "matchAmount",
          utf8 ("MATCH \xE2\x80\x94 how hard the chain chases the reference; 0\xE2\x80\x93"
                "150 %. Shift-drag fine, wheel steps 5 %, double-click resets") },
        { dock.getLearnButton(),
          { 86, 3, 50, 18 },
          "learnVoice",
          "LEARN: play your take and Velkor measures the voice (about 10 s of singing), so MATCH fits tone, "
          "dynamics and de-ess to it. Press again to cancel" },
        { *well,
          { 16, 92, 116, 22 },
          "matchAmount",
          "Reference match amount, 0 to 150 percent. Click to type; Escape cancels." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tooltip);
        EXPECT_EQ (c.control.getParentComponent(), &dock);
        EXPECT_TRUE (c.control.isVisible());
        EXPECT_EQ (c.control.getBounds(), c.bounds);
        EXPECT_EQ (c.control.getComponentID(), c.id);
        EXPECT_EQ (dynamic_cast<juce::SettableTooltipClient&> (c.control).getTooltip(), c.tooltip);
    }
    EXPECT_EQ (dock.getDropArea(), juce::Rectangle<float> (12.0f, 24.0f, 124.0f, 92.0f));
    EXPECT_EQ (dock.getTooltip(), utf8 ("REFERENCE \xE2\x80\x94 drop an acapella or a full mix, or press O to browse; "
                                        "the chain sets itself and shows its reasoning on the screen"));
    EXPECT_EQ (dock.getLearnButton().getButtonText(), "LEARN");

    // MATCH steps and resets as the parameter's feel says; the well shows the compact value.
    const auto feel = vlk::hw::feelFor (*processor.apvts.getParameter ("matchAmount"));
    EXPECT_EQ (dock.getMatchKnob().getFeel().defaultValue, feel.defaultValue);
    EXPECT_EQ (dock.getMatchKnob().getDoubleClickReturnValue(), 100.0);
    EXPECT_EQ (well->getFeel().defaultValue, feel.defaultValue);
    EXPECT_EQ (well->displayText (105.25f), "105 %");
    EXPECT_EQ (well->textForValue (42.04f), "42.0 %");
    EXPECT_EQ (dock.getMatchKnob().getValue(), 100.0);

    // A small bay keeps every size at zero or above; without the parameter there is no well.
    dock.setSize (50, 20);
    EXPECT_EQ (dock.getDropArea(), juce::Rectangle<float> (12.0f, 24.0f, 0.0f, 0.0f));
    EXPECT_EQ (well->getBounds(), juce::Rectangle<int> (16, 0, 0, 22));
    widgets::BareProcessor bare;
    HwDock bareDock (bare.apvts);
    EXPECT_EQ (bareDock.getMatchWell(), nullptr);
    EXPECT_FALSE (bareDock.getMatchKnob().isDoubleClickReturnEnabled());
}

TEST_F (ReferenceDock, DragsOfInterestNameAReferenceExtension)
{
    EXPECT_EQ (HwDock::referenceExtensions(),
               juce::StringArray ({ "wav", "aif", "aiff", "flac", "mp3", "m4a", "aac", "caf" }));
    struct Case
    {
        juce::StringArray paths;
        bool interested;
    };
    const Case cases[] = {
        { { "/takes/Take 3.WAV" }, true },
        { { "/takes/take.wav.txt" }, false },
        { { "/takes/notes.txt", "/takes/lead.wav" }, true },
        { { "/takes/README" }, false },
        { { "/takes.wav/README" }, false }, // a dot in a folder's name is no extension
        { { "/takes/lead." }, false },
        { { "/takes/v.AiFf", "/takes/w.mp3", "/takes/x.m4a", "/takes/y.aac", "/takes/z.caf" }, true },
        { { "/takes/a.aif" }, true },
        { { "/takes/b.flac" }, true },
        { {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (dock.isInterestedInFileDrag (c.paths), c.interested) << c.paths.joinIntoString (", ");
}

TEST_F (ReferenceDock, ADropHandsOverTheFirstReferenceWithTheGuessFromItsName)
{
    struct Case
    {
        juce::StringArray names;
        const char* handedName; // nullptr: nothing handed over
        bool isMix;
    };
    const Case cases[] = {
        { { "Lead Rivud.wav" }, "Lead Rivud.wav", false },
        { { "ACAPELLA.aif" }, "ACAPELLA.aif", false },
        { { "vox_dry.flac" }, "vox_dry.flac", false },
        { { "Stem 2.caf" }, "Stem 2.caf", false },
        { { "Final Mix.wav" }, "Final Mix.wav", true },
        { { "lyrics.txt", "lead.wav", "vox.wav" }, "lead.wav", true },
        { { "lyrics.txt" }, nullptr, false },
        { {}, nullptr, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.names.joinIntoString (", "));
        HwDock fresh (processor.apvts);
        fresh.onReference = dock.onReference;
        handed.clear();
        juce::StringArray paths;
        for (const auto& name : c.names)
            paths.add (dropPath (name.toRawUTF8()));

        fresh.fileDragEnter (paths, 10, 40);
        EXPECT_TRUE (fresh.isDragHovering());
        fresh.filesDropped (paths, 10, 40);
        EXPECT_FALSE (fresh.isDragHovering());
        if (c.handedName == nullptr)
        {
            EXPECT_TRUE (handed.empty());
            EXPECT_EQ (fresh.statusText(), "DROP OR CLICK");
            continue;
        }
        ASSERT_EQ (handed.size(), 1u);
        EXPECT_EQ (handed[0].file, folder.path.getChildFile (c.handedName)); // need not exist
        EXPECT_EQ (handed[0].isMix, c.isMix);
        EXPECT_EQ (fresh.statusText(), "ANALYZING");
    }

    // Nobody to hand it to: the drop changes nothing.
    dock.onReference = nullptr;
    dock.filesDropped ({ dropPath ("lead.wav") }, 10, 40);
    EXPECT_FALSE (dock.isAwaitingResult());
    EXPECT_EQ (dock.statusText(), "DROP OR CLICK");
}

// The answer is taken at the first poll after it arrives; a failure shows over its hint until
// the first poll at least 5001 ms after it was taken, on the wrapping 32-bit counter too.
TEST_F (ReferenceDock, AnAnswerEndsTheWaitAndAFailureShowsForFiveSeconds)
{
    struct Case
    {
        const char* failure;
        const char* hint;
        juce::uint32 takenAt;
    };
    const Case cases[] = {
        { "TOO SHORT", "NEEDS 3 S OF SOUND", 1000 },
        { "COULD NOT READ", "TRY WAV, AIFF OR FLAC", 77777 },
        { "NO VOICE FOUND", "USE A RIVUD OR A MIX", std::numeric_limits<juce::uint32>::max() - 2000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.failure);
        clockMs = c.takenAt - 400;
        dock.filesDropped ({ dropPath ("take.wav") }, 10, 40);
        dock.refresh();
        EXPECT_EQ (dock.statusText(), "ANALYZING") << "no answer yet";

        answer (c.failure);
        clockMs = c.takenAt;
        EXPECT_EQ (dock.statusText(), "ANALYZING") << "until the next poll";
        dock.refresh();
        EXPECT_FALSE (dock.isAwaitingResult());
        EXPECT_EQ (dock.statusText(), c.failure);
        EXPECT_EQ (HwDock::failureHint (dock.getFailureLine()), c.hint);

        clockMs = c.takenAt + 5000;
        dock.refresh();
        EXPECT_EQ (dock.statusText(), c.failure);
        clockMs = c.takenAt + 5001; // wraps for the last case
        dock.refresh();
        EXPECT_EQ (dock.getFailureLine(), "");
        EXPECT_EQ (dock.statusText(), "DROP OR CLICK");
    }

    // A new drop clears a failure on show at once; a success shows what the providers say.
    dock.filesDropped ({ dropPath ("take.wav") }, 10, 40);
    answer ("TOO SHORT");
    dock.refresh();
    dock.filesDropped ({ dropPath ("lead_vox.wav") }, 10, 40);
    EXPECT_EQ (dock.getFailureLine(), "");
    EXPECT_EQ (dock.statusText(), "ANALYZING");
    answer ({});
    dock.refresh();
    EXPECT_EQ (dock.statusText(), "ACAPELLA  MATCHED");

    // An answer nobody waits for (a preset load superseding an old request) shows nothing.
    answer ("COULD NOT READ");
    dock.refresh();
    EXPECT_EQ (dock.getFailureLine(), "");
    EXPECT_EQ (dock.statusText(), "ACAPELLA  MATCHED");
}

TEST_F (ReferenceDock, TheStatusAndTheJewelFollowTheProviders)
{
    struct Case
    {
        bool profile, target, mix;
        const char* status;
        bool lit;
    };
    const Case cases[] = {
        { false, false, false, "DROP OR CLICK", false }, { false, true, true, "DROP OR CLICK", false },
        { true, true, false, "PRESET TARGET", false },   { true, true, true, "PRESET TARGET", false },
        { true, false, true, "MIX  MATCHED", true },     { true, false, false, "ACAPELLA  MATCHED", true },
    };
    auto& repaints = widgets::RepaintCounter::attach (dock);
    for (const auto& c : cases)
    {
        profile = c.profile;
        target = c.target;
        mix = c.mix;
        repaints.count = 0;
        dock.refresh();
        EXPECT_EQ (dock.statusText(), c.status);
        EXPECT_EQ (dock.getJewel().isLit(), c.lit) << c.status;
        dock.refresh();
        const int afterOne = repaints.count;
        dock.refresh();
        EXPECT_EQ (repaints.count, afterOne) << c.status << ": an unchanged poll repaints nothing";
    }
}

TEST_F (ReferenceDock, TheVoiceLineAndTheLatchFollowTheCapture)
{
    struct Case
    {
        int state;
        float seconds;
        bool voice, profile;
        const char* line;
        bool latch;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { 4, 0.0f, true, true, "NOT ENOUGH VOICE", false },
        { 2, 10.0f, false, false, "MEASURING", true },
        { 1, 3.0f, true, true, "LISTENING  3 OF 10 S", true },
        { 1, 12.7f, false, false, "LISTENING  10 OF 10 S", true },
        { 1, 0.9f, false, false, "LISTENING  0 OF 10 S", true },
        { 1, -1.0f, false, false, "LISTENING  0 OF 10 S", true },
        { 1, nan, false, false, "LISTENING  0 OF 10 S", true },
        { 3, 10.0f, true, true, "VOICE  LEARNED", false },
        { 0, 0.0f, false, true, "NO TAKE MEASURED", false },
        { 0, 0.0f, false, false, "", false },
    };
    for (const auto& c : cases)
    {
        capture = c.state;
        seconds = c.seconds;
        voice = c.voice;
        profile = c.profile;
        dock.refresh();
        EXPECT_EQ (dock.voiceLine(), c.line);
        EXPECT_EQ (dock.getLearnButton().getToggleState(), c.latch) << c.line;
    }

    // A click only asks: the latch changes at the next poll.
    dock.getLearnButton().triggerClick();
    vlk::test::pumpUntil ([this] { return learns > 0; }, 1000);
    EXPECT_EQ (learns, 1);
    EXPECT_FALSE (dock.getLearnButton().getToggleState());
    capture = 1;
    dock.refresh();
    EXPECT_TRUE (dock.getLearnButton().getToggleState());
}

// Only one of the two MATCH controls holds a gesture: typing closes a drag, turning closes the
// typing; the editor's hook hears each with its control, and endGestures closes all but a spare.
TEST_F (ReferenceDock, TheKnobAndTheWellNeverBothHoldAGesture)
{
    auto& knob = dock.getMatchKnob();
    auto& well = *dock.getMatchWell();
    const juce::Point<float> centre (29.0f, 29.0f);

    knob.mouseDown (widgets::mouseAt (knob, centre, widgets::leftButton));
    knob.mouseDrag (widgets::mouseAt (knob, centre.translated (0.0f, -20.0f), widgets::leftButton));
    ASSERT_TRUE (knob.isDragging());
    ASSERT_EQ (hooks.size(), 1u);
    EXPECT_EQ (hooks[0].id, "matchAmount");
    EXPECT_EQ (hooks[0].source, &knob);
    EXPECT_EQ (heard(), "bv");

    well.beginEdit();
    EXPECT_TRUE (well.isEditing());
    EXPECT_FALSE (knob.isDragging());
    EXPECT_EQ (heard(), "bve");
    ASSERT_EQ (hooks.size(), 2u);
    EXPECT_EQ (hooks[1].source, &well);

    knob.mouseDown (widgets::mouseAt (knob, centre, widgets::leftButton));
    EXPECT_FALSE (well.isEditing()) << "turning the knob cancels the typing";
    EXPECT_TRUE (knob.isDragging());
    EXPECT_EQ (hooks.back().source, &knob);

    // A spared knob keeps its drag while the well's step gesture is closed; then both close.
    knob.mouseDrag (widgets::mouseAt (knob, centre.translated (0.0f, 10.0f), widgets::leftButton));
    host.events.clear();
    dock.endGestures (&knob);
    EXPECT_TRUE (knob.isDragging());
    EXPECT_EQ (heard(), "");
    dock.endGestures();
    EXPECT_FALSE (knob.isDragging());
    EXPECT_EQ (heard(), "e");

    ASSERT_TRUE (well.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (well.getCoalescer().getState().gestureOpen);
    dock.endGestures (&well);
    EXPECT_TRUE (well.getCoalescer().getState().gestureOpen);
    dock.endGestures();
    EXPECT_FALSE (well.getCoalescer().getState().gestureOpen);
    EXPECT_EQ (heard(), "ebve");

    // A dock that stops showing closes a drag.
    dock.setVisible (true);
    knob.mouseDown (widgets::mouseAt (knob, centre, widgets::leftButton));
    ASSERT_TRUE (knob.isDragging());
    dock.setVisible (false);
    EXPECT_FALSE (knob.isDragging());
    EXPECT_EQ (heard(), "ebvebe");
}

TEST_F (ReferenceDock, BrowsingOpensOneDialogAndTakesAnExistingFile)
{
    // A click outside the well, or any click with nobody to hand a file to, opens nothing.
    dock.mouseUp (widgets::mouseAt (dock, { 150.0f, 100.0f }, widgets::leftButton));
    EXPECT_EQ (dock.getChooser(), nullptr);
    auto handOff = dock.onReference;
    dock.onReference = nullptr;
    dock.mouseUp (widgets::mouseAt (dock, { 40.0f, 40.0f }, widgets::leftButton));
    dock.browseForReference();
    EXPECT_EQ (dock.getChooser(), nullptr);

    dock.onReference = handOff;
    dock.mouseUp (widgets::mouseAt (dock, { 40.0f, 40.0f }, widgets::leftButton));
    ASSERT_NE (dock.getChooser(), nullptr);
    auto dialogs = [] (const juce::String& title)
    {
        int n = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
                n += box->getName() == title && box->isShowing() ? 1 : 0;
        return n;
    };
    const juce::String title ("Choose a reference (acapella or full mix)");
    EXPECT_TRUE (vlk::test::pumpUntil ([&] { return dialogs (title) == 1; }, 3000));
    dock.browseForReference(); // the O key while it is open: a new dialog replaces it
    EXPECT_TRUE (vlk::test::pumpUntil ([&] { return dialogs (title) == 1; }, 3000));
    EXPECT_EQ (dialogs (title), 1);

    // The dialog's answer: only an existing file that is no folder; open gestures end first.
    const auto take = vlk::test::writePcmWav (folder.path.getChildFile ("Final Mix.wav"), 2, 48000, 480);
    for (const auto& nothing : { juce::File(), folder.path.getChildFile ("missing.wav"), folder.path })
        dock.takeChosenFile (nothing);
    EXPECT_TRUE (handed.empty());

    auto& knob = dock.getMatchKnob();
    knob.mouseDown (widgets::mouseAt (knob, { 29.0f, 29.0f }, widgets::leftButton));
    dock.onReference = [&] (const juce::File& file, bool isMix)
    {
        EXPECT_FALSE (knob.isDragging()) << "the gesture ends before the hand-off";
        handOff (file, isMix);
    };
    dock.takeChosenFile (take);
    ASSERT_EQ (handed.size(), 1u);
    EXPECT_EQ (handed[0].file, take);
    EXPECT_TRUE (handed[0].isMix);
    EXPECT_EQ (dock.statusText(), "ANALYZING");
}

// Drawn at twice the size over the deck's plate: the hover outline, a failure over its hint,
// and the status over the voice line, each measured by its ink's width and colour.
TEST_F (ReferenceDock, TheWellShowsTheStatusTheFailureAndTheVoiceLine)
{
    constexpr float scale = 2.0f;
    auto paint = [&] { return widgets::paintOver (dock, scale, vlk::hw::plateDeck); };
    auto band = [&] (float top, float bottom)
    { return (juce::Rectangle<float> (12.0f, top, 124.0f, bottom - top) * scale).toNearestInt(); };
    auto widthOf = [] (const juce::String& text, float height, float kerning)
    { return scale * trelo4::brandFont (height, false).withExtraKerningFactor (kerning).getStringWidthFloat (text); };
    const float wellMiddle = scale * 74.0f;
    const float slack = scale * 2.5f; // side bearings and the last letter's kerning

    // A file of interest over the dock outlines the well in copper.
    const auto edge = [&] (const juce::Image& image)
    { return image.getPixelAt ((int) wellMiddle, (int) (25.0f * scale)); };
    EXPECT_FALSE (vlk::test::warm (edge (paint()), 40));
    dock.fileDragEnter ({ dropPath ("lead.wav") }, 10, 40);
    EXPECT_TRUE (vlk::test::warm (edge (paint()), 40));
    dock.fileDragExit ({ dropPath ("lead.wav") });
    EXPECT_FALSE (vlk::test::warm (edge (paint()), 40));

    // A failure: its line in copper above, the hint in grey below; no status, no voice line.
    capture = 1;
    seconds = 4.2f;
    dock.filesDropped ({ dropPath ("take.wav") }, 10, 40);
    answer ("TOO SHORT");
    dock.refresh();
    auto image = paint();
    widgets::writePng (image, "dock-failure");
    const auto failed = vlk::test::inkSpan (image, band (44.0f, 61.5f), 45.0f);
    const auto hint = vlk::test::inkSpan (image, band (63.0f, 76.0f), 45.0f);
    EXPECT_NEAR ((float) failed.width(), widthOf ("TOO SHORT", 9.0f, 0.1f), slack);
    EXPECT_NEAR (failed.centre(), wellMiddle, 2.0f);
    EXPECT_TRUE (vlk::test::warm (failed.brightest, 90)) << failed.brightest.toDisplayString (true);
    EXPECT_NEAR ((float) hint.width(), widthOf ("NEEDS 3 S OF SOUND", 8.5f, 0.06f), slack);
    EXPECT_FALSE (vlk::test::warm (hint.brightest, 40)) << hint.brightest.toDisplayString (true);
    EXPECT_FALSE (vlk::test::inkSpan (image, band (77.0f, 88.0f), 45.0f).found());

    // Without the failure: the quiet status over the copper line of a running capture.
    clockMs += 5001;
    dock.refresh();
    image = paint();
    widgets::writePng (image, "dock-listening");
    const auto status = vlk::test::inkSpan (image, band (36.0f, 50.0f), 45.0f);
    const auto line = vlk::test::inkSpan (image, band (57.0f, 68.0f), 45.0f);
    ASSERT_EQ (dock.statusText(), "DROP OR CLICK");
    EXPECT_NEAR ((float) status.width(), widthOf ("DROP OR CLICK", 9.0f, 0.1f), slack);
    EXPECT_FALSE (vlk::test::warm (status.brightest, 40)) << status.brightest.toDisplayString (true);
    EXPECT_NEAR ((float) line.width(), widthOf ("LISTENING  4 OF 10 S", 7.5f, 0.1f), slack);
    EXPECT_TRUE (vlk::test::warm (line.brightest, 70)) << line.brightest.toDisplayString (true);
}
