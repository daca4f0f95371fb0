// The editor's header on a real processor: where its controls sit and what they say, the PRESETS
// plate's label following the processor, the preset keys' steps through the factory table, the
// test whether the reference is a factory target, and clicks through the window as a user makes
// them, heard from the host's side and seen on the painted header.
#include "ComponentLookup.h"
#include "Pixels.h"
#include "PresetUiSupport.h"
#include "WidgetHarness.h"

#include "analysis/ProfileExtract.h"
#include "editor/ComponentIds.h"
#include "editor/PluginEditor.h"
#include "plugin/FactoryPresets.h"
#include "support/SettingsHome.h"
#include "support/Signals.h"

#include <cstring>

namespace ids = vlk::ui::ids;
using Canvas = VelkorAudioProcessorEditor::Content;

namespace vlk::test
{
namespace
{
    namespace fs = std::filesystem;
    using vlk::analysis::Profile;

    const auto kPresetsHelp = std::string (
        "PRESETS \xE2\x80\x94 factory chains by style, each with a measured target that MATCH fits toward. "
        "Save, rename and delete your own from this menu");

    int rowNamed (const char* name)
    {
        const auto& rows = vlk::presets::all();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (std::strcmp (rows[i].name, name) == 0)
                return (int) i;
        ADD_FAILURE() << "no factory preset " << name;
        return -1;
    }

    juce::String rowName (int row)
    {
        return juce::String::fromUTF8 (vlk::presets::all()[(std::size_t) row].name);
    }

    class EditorHeader : public ::testing::Test
    {
    protected:
        EditorHeader() { editor = std::make_unique<VelkorAudioProcessorEditor> (processor); }

        // The reference profile as an analysis answer or a preset load would leave it.
        void adoptReference (const Profile& reference)
        {
            processor.adoptProfiles (reference, processor.learnedVoice(), vlk::analysis::FitOrigin::reference, nullptr,
                                     nullptr);
        }

        std::string tooltipOf (juce::SettableTooltipClient& client) { return client.getTooltip().toStdString(); }

        juce::ScopedJuceInitialiser_GUI gui;
        ostrel::presets::test::TempFolder dataHome; // the user preset folders live under it
        ScopedEnv xdgData { "XDG_DATA_HOME", dataHome.root.string() };
        VelkorAudioProcessor processor;
        std::unique_ptr<VelkorAudioProcessorEditor> editor;
    };
} // namespace

TEST_F (EditorHeader, TheControlsSitOnTheCanvasWithTheirWordsAndTooltips)
{
    const auto& layout = vlk::ui::canvasLayout();
    struct Case
    {
        juce::Component& control;
        juce::SettableTooltipClient& tips;
        juce::Rectangle<int> bounds;
        juce::String words; // a latch's name, a button's text
        std::string tooltip;
    };
    auto& mode = byId<vlk::hw::LatchPair> (*editor, ids::kModeLatch);
    auto& view = byId<vlk::hw::LatchPair> (*editor, ids::kViewLatch);
    auto& bypass = byId<vlk::hw::LatchButton> (*editor, ids::kBypass);
    auto& gm = byId<vlk::hw::LatchButton> (*editor, ids::kMatchAB);
    auto& presets = byId<vlk::hw::PlateButton> (*editor, ids::kPresets);
    auto& options = byId<juce::TextButton> (*editor, ids::kOptions);
    const Case cases[] = {
        { mode,
          mode,
          { 383, 9, 192, 30 },
          "TRACK / MIX",
          "MODE \xE2\x80\x94 Track is zero-lookahead for recording, 0.1 ms; Mix is full quality" },
        { view,
          view,
          { 605, 9, 192, 30 },
          "PLAY / DESIGN",
          "VIEW \xE2\x80\x94 Play is six moves; Design is every stage control. Same patch" },
        { bypass,
          bypass,
          { 66, 569, 96, 22 },
          "BYPASS",
          "BYPASS \xE2\x80\x94 true bypass, latency-aligned; 10 ms crossfade" },
        { gm,
          gm,
          { 66, 601, 96, 22 },
          "MATCH A/B",
          "MATCH A/B \xE2\x80\x94 bypass with the dry level matched to the chain; honest A/B" },
        { presets, presets, { 888, 10, 108, 28 }, "PRESETS", kPresetsHelp },
        { options,
          options,
          { 1006, 12, 26, 24 },
          "...",
          "OPTIONS \xE2\x80\x94 UI settings; tooltips, reduced effects, keyboard shortcuts" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.words);
        EXPECT_EQ (c.control.getParentComponent(), &byId<Canvas> (*editor, ids::kCanvas));
        EXPECT_TRUE (c.control.isVisible());
        EXPECT_EQ (c.control.getBounds(), c.bounds);
        if (auto* button = dynamic_cast<juce::Button*> (&c.control))
            EXPECT_EQ (button->getButtonText(), c.words);
        else
            EXPECT_EQ (c.control.getName(), c.words);
        EXPECT_EQ (tooltipOf (c.tips), c.tooltip);
    }
    EXPECT_TRUE (layout.header.contains (layout.modeLatch.getUnion (layout.optionsButton)));
}

// The plate follows the processor within one tick of the 333 ms timer. A long name is fitted
// to the plate, by a smaller size or a shorter form; when the plate cannot show it whole, the
// tooltip leads with the full name.
TEST_F (EditorHeader, ThePresetsPlateNamesTheCurrentPreset)
{
    auto& plate = byId<vlk::hw::PlateButton> (*editor, ids::kPresets);
    auto& menu = editor->getPresetMenu();
    const auto longName = juce::String::repeatedString ("Verse ", 11).substring (0, 64);

    struct Step
    {
        const char* what;
        std::function<void()> act;
        juce::String label;
        bool smaller;   // shown at a smaller size than the plate's own
        bool shortened; // shown cut or in a shorter form
    };
    const Step steps[] = {
        { "a fresh instance", [] {}, "PRESETS", false, false },
        { "a long factory name that fits smaller",
          [&] { processor.applyFactoryPreset (rowNamed ("Learn 12 The Rider")); }, "Learn 12 The Rider", true, false },
        { "a factory name shown shorter", [&] { processor.applyFactoryPreset (rowNamed ("Learn 09 The Two Comps")); },
          "Learn 09 The Two Comps", true, true },
        { "a user preset named Default", [&] { ASSERT_TRUE (menu.saveAs ("Default", false).ok()); }, "Default", false,
          false },
        { "a factory pick from the menu", [&] { editor->handlePresetsMenuResult (rowNamed ("Glass Lead") + 1); },
          "Glass Lead", false, false },
        { "a project restored with the user preset Default",
          [&]
          {
              processor.apvts.state.setProperty ("presetName", "Default", nullptr);
              processor.apvts.state.setProperty ("presetSource", "user", nullptr);
          },
          "Default", false, false },
        { "a project restored on the defaults", [&] { processor.apvts.state.removeProperty ("presetSource", nullptr); },
          "PRESETS", false, false },
        { "a user preset of 64 characters, cut", [&] { ASSERT_TRUE (menu.saveAs (longName, false).ok()); }, longName,
          true, true },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();
        editor->timerCallback();
        EXPECT_EQ (plate.getButtonText(), step.label);

        // What the plate shows once painted, and the tooltip that goes with it.
        plate.createComponentSnapshot (plate.getLocalBounds());
        const auto& shown = plate.getFittedLabel();
        EXPECT_EQ (shown.size < 0.38f * 28.0f, step.smaller) << shown.size;
        EXPECT_EQ (shown.text != step.label || shown.width > 108.0f, step.shortened) << shown.text;
        const auto expected = step.shortened ? step.label.toStdString() + ". " + kPresetsHelp : kPresetsHelp;
        EXPECT_EQ (tooltipOf (plate), expected);
    }
}

// ']' and '[' step through the factory table: wrapping from a factory preset, entering it at
// either end from a user preset or a name no row has. A user preset stops being current.
TEST_F (EditorHeader, PresetKeysStepThroughTheFactoryTable)
{
    const int last = (int) vlk::presets::all().size() - 1;
    auto& menu = editor->getPresetMenu();
    auto onRow = [this] (int row) { return [this, row] { processor.applyFactoryPreset (row); }; };
    auto onUserPreset = [&] { ASSERT_TRUE (menu.saveAs ("Hook", true).ok()); };
    auto onRestoredUserPreset = [this]
    {
        processor.apvts.state.setProperty ("presetName", rowName (7), nullptr);
        processor.apvts.state.setProperty ("presetSource", "user", nullptr);
    };
    auto fresh = [this]
    {
        processor.apvts.state.setProperty ("presetName", "Default", nullptr);
        processor.apvts.state.removeProperty ("presetSource", nullptr);
    };

    struct Case
    {
        const char* what;
        std::function<void()> from;
        int delta, row;
    };
    const Case cases[] = {
        { "']' on the last row", onRow (last), 1, 0 },
        { "'[' on the first row", onRow (0), -1, last },
        { "']' inside the table", onRow (10), 1, 11 },
        { "'[' inside the table", onRow (10), -1, 9 },
        { "']' from a user preset", onUserPreset, 1, 0 },
        { "'[' from a user preset", onUserPreset, -1, last },
        { "']' from a restored user preset named as a factory row", onRestoredUserPreset, 1, 0 },
        { "']' on the defaults", fresh, 1, 0 },
        { "'[' on the defaults", fresh, -1, last },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.from();
        editor->stepPreset (c.delta);
        EXPECT_EQ (processor.currentPresetName(), rowName (c.row));
        EXPECT_FALSE (processor.currentPresetIsUser());
        EXPECT_EQ (menu.getCurrentName(), "");
        editor->timerCallback();
        EXPECT_EQ (byId<vlk::hw::PlateButton> (*editor, ids::kPresets).getButtonText(), rowName (c.row));
    }
}

// A preset change from the keys or the menu closes the open gestures, a deck knob's before the
// preset changes anything; a dismissed menu closes none. When ending a gesture closes the editor
// (a host may do so), no preset is applied.
TEST_F (EditorHeader, PresetChangesEndTheOpenGestures)
{
    // The preset named when the host hears the end of the TUNE station's AMOUNT gesture, and what
    // the host does then.
    struct
    {
        juce::StringArray presets;
        std::function<void()> then;
    } ends;
    HostLog amount (*processor.apvts.getParameter ("tuneAmount"));
    amount.onEnd = [&] (const juce::String&)
    {
        ends.presets.add (processor.currentPresetName());
        if (ends.then != nullptr)
            ends.then();
    };

    // DESIGN opens on TUNE, whose first deck knob is AMOUNT.
    auto amountKnob = [this]() -> vlk::hw::FilmStripKnob&
    { return byId<vlk::hw::FilmStripKnob> (*editor, "tuneAmount"); };
    auto openDeckGesture = [this, amountKnob]
    {
        editor->showDesignView (true);
        ASSERT_TRUE (amountKnob().keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    };
    openDeckGesture();
    const auto& cells = byId<vlk::hw::ScreenView> (*editor, ids::kScreen).getSoftCells();
    ASSERT_FALSE (cells.isEmpty());
    vlk::test::HostLog host (processor);
    const auto cellId = cells.getFirst()->getParameterId();

    struct Case
    {
        const char* what;
        std::function<void()> act;
        int ended;
        juce::String preset;
    };
    const Case cases[] = {
        { "a dismissed menu", [this] { editor->handlePresetsMenuResult (0); }, 0, "Default" },
        { "a factory pick", [this] { editor->handlePresetsMenuResult (6); }, 1, rowName (5) },
        { "']'", [this] { editor->stepPreset (1); }, 1, rowName (6) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        cells.getFirst()->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
        const int before = host.count (cellId, 'e');
        const auto presetBefore = processor.currentPresetName();
        ends.presets.clear();
        c.act();
        EXPECT_EQ (host.count (cellId, 'e') - before, c.ended) << "the soft cell's gesture ends too";
        EXPECT_EQ (processor.currentPresetName(), c.preset);
        EXPECT_EQ (ends.presets, c.ended == 0 ? juce::StringArray() : juce::StringArray (presetBefore))
            << "the knob's gesture ends before the preset changes";
        editor->endControlGestures ({}, nullptr);
        ASSERT_TRUE (amountKnob().keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    }
    amountKnob().endInteraction();

    const std::pair<const char*, std::function<void()>> closing[] = {
        { "a factory pick", [this] { editor->handlePresetsMenuResult (20); } },
        { "']'", [this] { editor->stepPreset (1); } },
    };
    for (const auto& [what, act] : closing)
    {
        SCOPED_TRACE (what);
        editor = std::make_unique<VelkorAudioProcessorEditor> (processor);
        openDeckGesture();
        const auto presetBefore = processor.currentPresetName();
        ends.then = [this] { editor.reset(); };
        act();
        ends.then = nullptr;
        EXPECT_EQ (editor, nullptr);
        EXPECT_EQ (processor.currentPresetName(), presetBefore) << "nothing applied";
    }
}

// Every factory target is recognised by its values, with or without its name; a profile that
// differs beyond the measuring tolerances is not, nor one without confidence. The answer
// follows every change of the reference, so the kept answer is never stale.
TEST_F (EditorHeader, AFactoryTargetIsKnownByItsValues)
{
    for (int row = 0; row < (int) vlk::presets::all().size(); ++row)
    {
        SCOPED_TRACE (rowName (row));
        auto target = vlk::presets::profileFor (row);
        adoptReference (target);
        const bool hasTarget = target.confidence > 0.0f;
        EXPECT_EQ (editor->profileIsPresetTarget(), hasTarget);
        target.presetTarget.clear();
        adoptReference (target);
        EXPECT_EQ (editor->profileIsPresetTarget(), hasTarget) << "without its name";
    }

    auto glass = vlk::presets::profileFor (rowNamed ("Glass Lead"));
    glass.presetTarget.clear();
    struct Case
    {
        const char* what;
        std::function<void (Profile&)> change;
        bool target;
    };
    const Case cases[] = {
        { "as measured", [] (Profile&) {}, true },
        { "a band 0.005 dB off", [] (Profile& p) { p.tonalDb[12] += 0.005f; }, true },
        { "a band 0.007 dB off", [] (Profile& p) { p.tonalDb[12] += 0.007f; }, false },
        { "crest 0.09 % off", [] (Profile& p) { p.crestDb *= 1.0009f; }, true },
        { "crest 0.11 % off", [] (Profile& p) { p.crestDb *= 1.0011f; }, false },
        { "density 0.0009 off, below 1", [] (Profile& p) { p.density += 0.0009f; }, true },
        { "density 0.0011 off, below 1", [] (Profile& p) { p.density += 0.0011f; }, false },
        { "loudness 0.12 % off", [] (Profile& p) { p.refLoudnessLufs *= 1.0012f; }, false },
        { "confidence 0.05 lower", [] (Profile& p) { p.confidence -= 0.05f; }, false },
        { "isolated from a mix", [] (Profile& p) { p.source = Profile::mixIsolated; }, false },
        { "another tune style", [] (Profile& p) { p.tuneStyle = (p.tuneStyle + 1) % 3; }, false },
        { "other figures not compared",
          [] (Profile& p)
          {
              p.sibTransientRate += 3.0f;
              p.preDelayHintMs += 40.0f;
              p.voicedSeconds = 12.0f;
              p.bandBreadth = 7;
          },
          true },
        { "no confidence, even when named",
          [] (Profile& p)
          {
              p.confidence = 0.0f;
              p.presetTarget = "Glass Lead";
          },
          false },
        { "a name alone makes a target",
          [] (Profile& p)
          {
              p.presetTarget = "Glass Lead";
              p.tonalDb[0] += 3.0f;
          },
          true },
        { "a NaN band", [] (Profile& p) { p.tonalDb[3] = std::numeric_limits<float>::quiet_NaN(); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto profile = glass;
        c.change (profile);
        adoptReference (profile);
        EXPECT_EQ (editor->profileIsPresetTarget(), c.target);
        EXPECT_EQ (editor->profileIsPresetTarget(), c.target) << "asked again";
    }

    // A reference measured from a sung file: the same source and tune style as some factory
    // target, and still not one.
    constexpr double rate = 48000.0;
    const auto sung = sungPhrases ({}, rate, (int) (8 * rate));
    juce::AudioBuffer<float> buffer (1, (int) sung.size());
    buffer.copyFrom (0, 0, sung.data(), (int) sung.size());
    const auto measured = vlk::analysis::ProfileExtract::analyze (buffer, rate, Profile::acapella, {});
    ASSERT_GT (measured.confidence, 0.0f);
    bool sameKindExists = false;
    for (int row = 0; row < (int) vlk::presets::all().size(); ++row)
    {
        const auto target = vlk::presets::profileFor (row);
        sameKindExists |=
            target.confidence > 0.0f && target.source == measured.source && target.tuneStyle == measured.tuneStyle;
    }
    ASSERT_TRUE (sameKindExists) << "tune style " << measured.tuneStyle;
    adoptReference (measured);
    EXPECT_FALSE (editor->profileIsPresetTarget());
}

namespace
{
    // The editor as a host shows it, clicked through its window.
    class EditorHeaderWindow : public EditorHeader
    {
    protected:
        EditorHeaderWindow()
        {
            editor->setTopLeftPosition (40, 40);
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            editor->setVisible (true);
            editor->toFront (true);
            pumpUntil ([this] { return editor->isShowing(); }, 3000);
        }
        ~EditorHeaderWindow() override { editor->removeFromDesktop(); }

        // A plain left click at a canvas point (the canvas is at scale 1), then the pointer away.
        void click (juce::Point<float> at)
        {
            auto send = [this] (juce::Point<float> p, juce::ModifierKeys mods)
            {
                juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons();
                editor->getPeer()->handleMouseEvent (
                    juce::MouseInputSource::InputSourceType::mouse, p, mods, juce::MouseInputSource::defaultPressure,
                    juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
            };
            send (at, widgets::leftButton);
            send (at, {});
            send ({ 590.0f, 300.0f }, {});
        }

        float value (const char* id) { return processor.apvts.getParameter (id)->getValue(); }
        std::array<int, 3> heard (const char* id) const
        {
            return { host.count (id, 'b'), host.count (id, 'v'), host.count (id, 'e') };
        }
        juce::Image header() { return editor->createComponentSnapshot ({ 0, 0, 1180, 720 }, true, 1.0f); }

        vlk::test::HostLog host { processor };
    };
} // namespace

// Each click on the header's latches and the deck's buttons is one host gesture; the choice is
// drawn where the user looks: the bar under the chosen word, the lit BYPASS cap.
TEST_F (EditorHeaderWindow, EachClickIsOneGestureAndShows)
{
    // The latch bars run 3 units above each latch's bottom edge, under its words.
    const juce::Point<int> trackBar { 430, 36 }, mixBar { 527, 36 }, playBar { 652, 36 }, designBar { 749, 36 };
    auto lit = [] (const juce::Image& image, juce::Point<int> p)
    { return luma (image.getPixelAt (p.x, p.y)) > 150.0f; };

    struct Case
    {
        const char* what;
        juce::Point<float> at;
        const char* id;
        float value;
    };
    const Case cases[] = {
        { "TRACK", { 430.0f, 24.0f }, "mode", 0.0f },           { "MIX", { 527.0f, 24.0f }, "mode", 1.0f },
        { "MIX again", { 527.0f, 24.0f }, "mode", 1.0f },       { "BYPASS", { 114.0f, 580.0f }, "bypass", 1.0f },
        { "BYPASS again", { 114.0f, 580.0f }, "bypass", 0.0f }, { "MATCH A/B", { 114.0f, 612.0f }, "gmBypass", 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        host.events.clear();
        click (c.at);
        EXPECT_EQ (value (c.id), c.value);
        EXPECT_EQ (heard (c.id), (std::array<int, 3> { 1, 1, 1 }));
        EXPECT_EQ (host.total ('b'), 1) << "no other parameter moves";
    }

    auto image = header();
    widgets::writePng (image.getClippedImage ({ 26, 0, 1128, 48 }), "editor-header-mix-play");
    EXPECT_TRUE (lit (image, mixBar));
    EXPECT_FALSE (lit (image, trackBar));
    EXPECT_TRUE (lit (image, playBar));
    EXPECT_FALSE (lit (image, designBar));
    EXPECT_FALSE (warm (image.getPixelAt (78, 580), 25)) << "BYPASS is off again";
    EXPECT_TRUE (warm (image.getPixelAt (78, 612), 25)) << "MATCH A/B is lit";

    // The host switches to TRACK: the latch repaints and shows it.
    auto& modeLatch = byId<vlk::hw::LatchPair> (*editor, ids::kModeLatch);
    auto& counter = widgets::RepaintCounter::attach (modeLatch);
    widgets::setPlain (processor.apvts, "mode", 0.0f);
    EXPECT_GT (counter.count, 0);
    modeLatch.setCachedComponentImage (nullptr);
    image = header();
    EXPECT_TRUE (lit (image, trackBar));
    EXPECT_FALSE (lit (image, mixBar));
}

// PLAY / DESIGN switches the view and stores it; the latch shows the view however it changed.
TEST_F (EditorHeaderWindow, TheViewLatchSwitchesTheView)
{
    const juce::Point<int> playBar { 652, 36 }, designBar { 749, 36 };
    auto barLit = [this] (juce::Point<int> p) { return luma (header().getPixelAt (p.x, p.y)) > 150.0f; };

    click ({ 749.0f, 24.0f });
    EXPECT_TRUE (editor->isDesignView());
    EXPECT_TRUE ((bool) processor.apvts.state.getProperty ("designView", false));
    EXPECT_TRUE (byId<vlk::hw::ScreenView> (*editor, ids::kScreen).getScope().isVisible());
    EXPECT_TRUE (barLit (designBar));
    EXPECT_FALSE (barLit (playBar));
    EXPECT_EQ (host.total ('b'), 0) << "the view is no parameter";

    click ({ 652.0f, 24.0f });
    EXPECT_FALSE (editor->isDesignView());
    EXPECT_TRUE (barLit (playBar));

    // Switched elsewhere (a key, a reopened project): the latch repaints with the view.
    auto& counter = widgets::RepaintCounter::attach (byId<vlk::hw::LatchPair> (*editor, ids::kViewLatch));
    editor->showDesignView (true);
    EXPECT_GT (counter.count, 0);
}

// The screen's reference card says PRESET TARGET through the editor's test.
TEST_F (EditorHeaderWindow, TheScreenAsksTheEditorWhetherTheReferenceIsATarget)
{
    auto& screen = byId<vlk::hw::ScreenView> (*editor, ids::kScreen);
    auto frame = [&]
    {
        editor->stepFrame (16.67f);
        return screen.isCardVisible();
    };
    processor.applyFactoryPreset (rowNamed ("Glass Lead"));
    ASSERT_TRUE (frame());
    EXPECT_TRUE (screen.isCardTarget());

    auto nameless = processor.targetProfile();
    nameless.presetTarget.clear();
    nameless.tonalDb[5] += 1.0f;
    adoptReference (nameless);
    ASSERT_TRUE (frame());
    EXPECT_FALSE (screen.isCardTarget());
}

// A click on the PRESETS plate opens the preset menu under it.
TEST_F (EditorHeaderWindow, ThePresetsPlateOpensTheMenu)
{
    click ({ 942.0f, 24.0f });
    EXPECT_TRUE (pumpUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 3000));
    pumpFor (50);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}
} // namespace vlk::test
