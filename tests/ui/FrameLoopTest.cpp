// The editor's frame loop in a window on the display (scripts/with-display.sh gives one): the
// display refresh capped at 80 frames a second, the watchdog taking over when the refresh falls
// silent, and the repaints a frame asks for. Time runs on a fake clock handed to the watchdog;
// the tests call the refresh callback and tick the watchdog themselves.
#include "ComponentLookup.h"
#include "RepaintLog.h"
#include "WidgetHarness.h"

#include "editor/ComponentIds.h"
#include "editor/PanelPalette.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace ids = vlk::ui::ids;
using Canvas = VelkorAudioProcessorEditor::Content;

namespace
{
constexpr float kSlidePerRefresh = 16.666666f / 220.0f; // the panel's slide in one refresh frame

class FrameLoop : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    VelkorAudioProcessor processor;
    std::unique_ptr<VelkorAudioProcessorEditor> editor;
    double now = 1.0e7; // seconds, far past anything the real clock stamped while the window opened

    void SetUp() override
    {
        editor = std::make_unique<VelkorAudioProcessorEditor> (processor);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        ASSERT_TRUE (vlk::test::pumpUntil ([this] { return editor->isShowing(); }, 3000));

        // From here on only the test drives the frames, on its own clock.
        auto& watchdog = editor->getWatchdog();
        watchdog.clock = [this] { return now; };
        watchdog.activatedAt = watchdog.lastFrame = watchdog.lastExternalFrame = -1.0;
    }

    void TearDown() override
    {
        editor.reset();
        vlk::hw::effectsLevelStore() = 1.0f;
    }

    // From here on the canvas records every repaint request; each call of the returned function
    // gives the areas asked for since the last.
    std::function<std::vector<juce::Rectangle<int>>()> logRepaints()
    {
        auto* log = new vlk::test::RepaintLog ({ 0, 0, 1180, 720 });
        vlk::test::byId<Canvas> (*editor, ids::kCanvas).setCachedComponentImage (log); // the canvas owns it
        return [log] { return log->take(); };
    }

    vlk::hw::ScreenView& screen() { return vlk::test::byId<vlk::hw::ScreenView> (*editor, ids::kScreen); }

    // DESIGN with the panel closed: every frame moves the slide by its length / 220 ms.
    void startSlide()
    {
        editor->showDesignView (true);
        screen().setMix (0.0f);
    }

    // Refreshes at `hz` for one second from `now`; gives how many stepped a frame.
    int refreshFor (double hz)
    {
        int stepped = 0;
        const double start = now;
        for (int k = 0; k < (int) hz; ++k)
        {
            now = start + (double) k / hz;
            stepped += editor->onRefresh (now) ? 1 : 0;
        }
        now = start + 1.0;
        return stepped;
    }

    void tick() { editor->getWatchdog().timerCallback(); }
};
} // namespace

TEST_F (FrameLoop, TheRefreshStepsAtMost80FramesASecondEachStandingFor1Over60)
{
    struct Case
    {
        double hz;
        bool reduced;
        int frames;
    };
    for (const auto& c : { Case { 60, false, 60 }, Case { 100, false, 50 }, Case { 120, false, 60 },
                           Case { 144, false, 72 }, Case { 60, true, 30 } })
    {
        editor->setReducedVisualEffects (c.reduced);
        EXPECT_DOUBLE_EQ (editor->getMinFrameInterval(), c.reduced ? 0.03 : 0.0125);
        now += 10.0;
        EXPECT_EQ (refreshFor (c.hz), c.frames) << c.hz << " Hz" << (c.reduced ? ", reduced effects" : "");
    }
    editor->setReducedVisualEffects (false);

    // A refresh frame counts 1/60 s whether the display runs fast or stalls.
    startSlide();
    now += 10.0;
    ASSERT_TRUE (editor->onRefresh (now));
    EXPECT_NEAR (screen().getMix(), kSlidePerRefresh, 1e-6f);
    now += 0.5;
    ASSERT_TRUE (editor->onRefresh (now));
    EXPECT_NEAR (screen().getMix(), 2.0f * kSlidePerRefresh, 1e-6f);
}

TEST_F (FrameLoop, ARefreshTheCapSkipsStillSilencesTheWatchdog)
{
    tick(); // the watchdog is active, waiting
    now += 10.0;
    const double stepped = now;
    ASSERT_TRUE (editor->onRefresh (now));
    now += 0.005;
    EXPECT_FALSE (editor->onRefresh (now));
    EXPECT_DOUBLE_EQ (editor->getWatchdog().lastExternalFrame, now);

    // The grace counts from the skipped refresh, not the stepped one.
    const int frames = editor->getWatchdog().frameCount;
    now = stepped + 0.005 + 0.249;
    tick();
    EXPECT_EQ (editor->getWatchdog().frameCount, frames);
    now = stepped + 0.005 + 0.25;
    tick();
    EXPECT_EQ (editor->getWatchdog().frameCount, frames + 1);
}

TEST_F (FrameLoop, TheWatchdogStepsTheEditorWhenTheRefreshFallsSilent)
{
    auto& watchdog = editor->getWatchdog();
    EXPECT_EQ (watchdog.rateHz, 30);
    EXPECT_TRUE (watchdog.isTimerRunning());
    startSlide();

    // Activation, then nothing for a quarter of a second; the first frame is one timer period.
    const double activated = now;
    tick();
    now = activated + 0.249;
    tick();
    EXPECT_FLOAT_EQ (screen().getMix(), 0.0f);
    now = activated + 0.25;
    tick();
    EXPECT_NEAR (screen().getMix(), (1000.0f / 30.0f) / 220.0f, 1e-5f);

    // A half-second stall of the message thread is one frame of 100 ms, not 500.
    screen().setMix (0.0f);
    now += 0.5;
    tick();
    EXPECT_NEAR (screen().getMix(), 100.0f / 220.0f, 1e-5f);

    // Refreshes every 16 ms keep the watchdog silent for as long as they come.
    const int before = watchdog.frameCount;
    double nextRefresh = now;
    for (int i = 0; i < 60; ++i)
    {
        now += 1.0 / 30.0;
        for (; nextRefresh <= now; nextRefresh += 0.016)
            editor->onRefresh (nextRefresh);
        tick();
    }
    EXPECT_EQ (watchdog.frameCount, before);

    // They stop: stepping resumes 0.25 s after the last one, again with one timer period.
    const double lastRefresh = watchdog.lastExternalFrame;
    screen().setMix (0.0f);
    now = lastRefresh + 0.24;
    tick();
    EXPECT_EQ (watchdog.frameCount, before);
    now = lastRefresh + 0.26;
    tick();
    EXPECT_EQ (watchdog.frameCount, before + 1);
    EXPECT_NEAR (screen().getMix(), (1000.0f / 30.0f) / 220.0f, 1e-5f);
}

TEST_F (FrameLoop, AHiddenEditorStepsNoFrame)
{
    startSlide();
    editor->setVisible (false);
    now += 10.0;
    EXPECT_FALSE (editor->onRefresh (now));
    const int frames = editor->getWatchdog().frameCount;
    for (int i = 0; i < 30; ++i)
    {
        now += 1.0 / 30.0;
        tick();
    }
    EXPECT_EQ (editor->getWatchdog().frameCount, frames);
    EXPECT_DOUBLE_EQ (editor->getWatchdog().activatedAt, -1.0);
    editor->stepFrame (16.67f);
    EXPECT_FLOAT_EQ (screen().getMix(), 0.0f);

    // Points the audio thread wrote meanwhile stay in the ring for the next shown frame.
    processor.traceFeed.writeIndex.store ((processor.traceFeed.writeIndex.load() + 5) % 2048);
    editor->stepFrame (16.67f);
    EXPECT_EQ (processor.traceFeed.readyPoints(), 5);
    editor->setVisible (true);
    editor->stepFrame (16.67f);
    EXPECT_EQ (processor.traceFeed.readyPoints(), 0);
}

// Whether a window is minimised is a question to the display server, so the frame loop keeps
// the answer a quarter of a second; a minimised window must still stop the frames by then.
TEST_F (FrameLoop, AMinimisedWindowStopsTheFramesWithinAQuarterSecond)
{
    // A window the window manager manages, so that it can be minimised.
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    ASSERT_TRUE (vlk::test::pumpUntil ([this] { return editor->isShowing(); }, 3000));
    now += 10.0;
    ASSERT_TRUE (editor->onRefresh (now));
    editor->getPeer()->setMinimised (true);
    if (! vlk::test::pumpUntil ([this] { return ! editor->isShowing(); }, 3000))
        GTEST_SKIP() << "the window manager did not minimise the window";

    now += 0.26;
    EXPECT_FALSE (editor->onRefresh (now));
    for (int i = 0; i < 30; ++i)
    {
        now += 1.0 / 30.0;
        tick();
    }
    EXPECT_DOUBLE_EQ (editor->getWatchdog().activatedAt, -1.0);

    editor->getPeer()->setMinimised (false);
    ASSERT_TRUE (vlk::test::pumpUntil ([this] { return editor->isShowing(); }, 3000));
    now += 0.26;
    EXPECT_TRUE (editor->onRefresh (now));
}

TEST_F (FrameLoop, AFrameRepaintsTheHeaderOnALatencyChangeAndTheStripOnTheVoiceLevel)
{
    auto repainted = logRepaints();
    const auto& layout = vlk::ui::canvasLayout();
    using Areas = std::vector<juce::Rectangle<int>>;
    repainted(); // attaching the log repaints the whole canvas

    // The first frame shows the latency, with the mode latch beside it; then nothing changes
    // and nothing repaints.
    const Areas latencyShown { layout.modeLatch, layout.header };
    editor->stepFrame (16.67f);
    EXPECT_EQ (repainted(), latencyShown);
    editor->stepFrame (16.67f);
    EXPECT_EQ (repainted(), Areas {});

    processor.setLatencySamples (480);
    editor->stepFrame (16.67f);
    EXPECT_EQ (repainted(), latencyShown);
    editor->stepFrame (16.67f);
    EXPECT_EQ (repainted(), Areas {});

    // The voice sings: the screen repaints its readouts alone, the strip for the level, which
    // then settles and stops repainting.
    processor.traceFeed.voiced = 1;
    processor.traceFeed.lufs = -15.0f;
    editor->stepFrame (16.67f);
    const auto sung = repainted();
    EXPECT_NE (std::find (sung.begin(), sung.end(), layout.strip), sung.end());
    int readouts = 0;
    for (const auto& area : sung)
        if (area != layout.strip)
        {
            ++readouts;
            EXPECT_TRUE (layout.screen.withHeight (60).contains (area)) << area.toString();
        }
    EXPECT_GT (readouts, 0);
    for (int i = 0; i < 200; ++i)
        editor->stepFrame (16.67f);
    repainted();
    editor->stepFrame (16.67f);
    EXPECT_EQ (repainted(), Areas {});
}

// Once the strip has shown the glow, a quietening voice repaints only where the glow reaches.
TEST_F (FrameLoop, AQuieteningVoiceRepaintsTheStripOnlyWhereItsGlowReaches)
{
    const auto& layout = vlk::ui::canvasLayout();
    processor.traceFeed.voiced = 1;
    processor.traceFeed.lufs = -15.0f;
    for (int i = 0; i < 200; ++i)
        editor->stepFrame (16.67f);
    {
        juce::Image picture (juce::Image::ARGB, 1180, 720, true);
        juce::Graphics g (picture);
        vlk::test::byId<Canvas> (*editor, ids::kCanvas).paintEntireComponent (g, false);
    }

    auto repainted = logRepaints();
    repainted();
    processor.traceFeed.voiced = 0;
    std::vector<juce::Rectangle<int>> stripAreas;
    for (int i = 0; i < 200; ++i)
    {
        editor->stepFrame (16.67f);
        for (const auto& area : repainted())
            if (area.intersects (layout.strip))
                stripAreas.push_back (area);
    }
    ASSERT_GT (stripAreas.size(), 2u);
    for (const auto& area : stripAreas)
        EXPECT_TRUE (layout.strip.contains (area)) << area.toString();
    const auto last = stripAreas.back();
    EXPECT_LT (last.getWidth() * last.getHeight(), layout.strip.getWidth() * layout.strip.getHeight() * 3 / 4)
        << last.toString();
}

// The visual-effects level is the process's: reduced from another editor of the same processor,
// this one's next frame repaints every pixel the level changed (the voice glow of the strip, the
// trace's glow, the lamps), and it keeps its own frame rate.
TEST_F (FrameLoop, EffectsReducedInAnotherEditorRepaintEverythingTheyChangeHere)
{
    auto& feed = processor.traceFeed;
    int at = feed.writeIndex.load();
    for (int i = 0; i < 40; ++i, at = (at + 1) % vlk::ui::TraceFeed::capacity)
        feed.points[(size_t) at] = { 60.0f, 60.0f, 0.0f, 0.0f, 1, 1 };
    feed.writeIndex.store (at);
    feed.voiced = 1;
    feed.lufs = -15.0f;
    feed.spaceWet = 0.3f;
    auto snapshot = [this] { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); };
    for (int i = 0; i < 300; ++i)
        editor->stepFrame (16.67f);
    snapshot(); // the canvas tells the frame loop the display's scale
    editor->stepFrame (16.67f);
    const auto before = snapshot();

    VelkorAudioProcessorEditor other (processor);
    auto& canvas = vlk::test::byId<Canvas> (*editor, ids::kCanvas);
    auto* log = new vlk::test::RepaintLog ({ 0, 0, 1180, 720 });
    canvas.setCachedComponentImage (log); // the canvas owns it
    log->take();
    other.setReducedVisualEffects (true);
    editor->stepFrame (16.67f);
    const auto areas = log->take();
    canvas.setCachedComponentImage (nullptr);
    const auto after = snapshot();

    int changed = 0, outside = 0;
    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            if (after.getPixelAt (x, y) != before.getPixelAt (x, y))
            {
                ++changed;
                outside +=
                    std::none_of (areas.begin(), areas.end(), [x, y] (const auto& a) { return a.contains (x, y); }) ? 1
                                                                                                                    : 0;
            }
    EXPECT_GT (changed, 1000) << "the glows go";
    EXPECT_EQ (outside, 0) << "of " << changed << " changed pixels";
    EXPECT_DOUBLE_EQ (editor->getMinFrameInterval(), 0.0125);
}

// Each part repaints its own area: a lamp its tile of the rail, a readout its own text.
TEST_F (FrameLoop, ALampRepaintsItsTileAndANoteItsReadoutAlone)
{
    auto repainted = logRepaints();
    using Areas = std::vector<juce::Rectangle<int>>;
    auto settle = [this, &repainted]
    {
        for (int i = 0; i < 120; ++i)
            editor->stepFrame (16.67f);
        repainted();
    };
    settle();
    editor->stepFrame (16.67f);
    EXPECT_EQ (repainted(), Areas {}) << "a still window repaints nothing";

    // The SPACE stage's wet level lights its tile of the rail, the seventh, and nothing else.
    auto& rail = screen().getStageRail();
    const float slot = (float) rail.getWidth() * 0.125f;
    auto tileOnCanvas = [&] (int station)
    {
        return juce::Rectangle<float> ((float) station * slot, 0.0f, slot - 6.0f, (float) rail.getHeight())
            .getSmallestIntegerContainer()
            .translated (screen().getX() + rail.getX(), screen().getY() + rail.getY());
    };
    const auto spaceTile = tileOnCanvas (6);
    processor.traceFeed.spaceWet = 0.2f;
    editor->stepFrame (16.67f);
    EXPECT_EQ (repainted(), Areas { spaceTile }) << "the lamp lights: its label brightens";
    editor->stepFrame (16.67f);
    const auto lamp = repainted();
    ASSERT_EQ (lamp.size(), 1u);
    EXPECT_TRUE (spaceTile.withTop (spaceTile.getBottom() - 6).contains (lamp[0])) << "then only the lamp grows";

    // A unit switched elsewhere (a latch, the host) changes its station's look without any lamp
    // moving: the next frame repaints that tile, DOUBLE's, and nothing else on the screen.
    processor.traceFeed.spaceWet = 0.0f;
    settle();
    auto* doubler = processor.apvts.getParameter ("dblOn");
    doubler->setValueNotifyingHost (doubler->getValue() > 0.5f ? 0.0f : 1.0f);
    repainted(); // the latch shows it at once
    editor->stepFrame (16.67f);
    Areas onScreen;
    for (const auto& area : repainted())
        if (vlk::ui::canvasLayout().screen.intersects (area))
            onScreen.push_back (area);
    EXPECT_EQ (onScreen, Areas { tileOnCanvas (5) });

    // A voice holds A4; then it moves to B4: the note and its cents repaint, nothing else.
    processor.traceFeed.voiced = 1;
    processor.traceFeed.pitchHz = 440.0f;
    processor.traceFeed.lufs = -20.0f;
    settle();
    processor.traceFeed.pitchHz = 493.88f;
    editor->stepFrame (16.67f);
    const auto areas = repainted();
    ASSERT_EQ (areas.size(), 1u);
    const auto screenOnCanvas = vlk::ui::canvasLayout().screen;
    EXPECT_TRUE (screenOnCanvas.withTrimmedRight (screenOnCanvas.getWidth() - 240).withHeight (60).contains (areas[0]))
        << areas[0].toString();
}

// A cell dragged while the panel slides shut loses its drag when the panel hides it; a host that
// closes the window on that gesture's end stops the frame there.
TEST_F (FrameLoop, AHostClosingTheWindowAsTheSlideEndsACellDragStopsTheFrame)
{
    editor->showDesignView (true);
    screen().setMix (1.0f);
    screen().selectStation (widgets::stations::IN);
    editor->showDesignView (false); // the panel starts sliding shut, its cells still shown

    vlk::hw::SoftCellComponent* release = nullptr;
    for (auto* cell : screen().getSoftCells())
        if (cell->getParameterId() == "gateRelease")
            release = cell;
    ASSERT_NE (release, nullptr);
    ASSERT_TRUE (release->isShowing());

    // The host hears the processor's gestures and closes the window when this one ends.
    struct ClosingHost : juce::AudioProcessorListener
    {
        ClosingHost (std::unique_ptr<VelkorAudioProcessorEditor>& e, int index)
            : window (e)
            , watched (index)
        {
        }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            if (index == watched)
                heard += "b";
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            if (index != watched)
                return;
            heard += "e";
            window.reset();
        }
        std::unique_ptr<VelkorAudioProcessorEditor>& window;
        const int watched;
        juce::String heard;
    } host { editor, processor.apvts.getParameter ("gateRelease")->getParameterIndex() };
    processor.addListener (&host);

    release->mouseDown (
        widgets::mouseAt (*release, release->getLocalBounds().getCentre().toFloat(), widgets::leftButton));
    ASSERT_TRUE (release->isDragging());
    EXPECT_EQ (host.heard, "b");

    for (int frame = 0; frame < 30 && editor != nullptr; ++frame)
        editor->stepFrame (16.67f);
    processor.removeListener (&host);
    EXPECT_EQ (editor, nullptr) << "the slide never hid the cell";
    EXPECT_EQ (host.heard, "be");
}
