// The screen as a component: draining the trace ring, the readout thresholds, the station
// selection, the panel's slide and soft cells, the message line and the reference card; then its
// painting, measured on its pixels.
#include "editor/ScreenView.h"
#include "editor/PanelPalette.h"
#include "editor/StationTips.h"
#include "plugin/PluginProcessor.h"
#include "shared/toolkit/BrandFont.h"
#include "ui/Pixels.h"
#include "ui/WidgetHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace
{
using vlk::ui::TracePoint;
using namespace widgets::stations;

// What the processor would tell the screen about the reference and the fit.
struct Reference
{
    bool has = false;
    vlk::analysis::Profile profile;
    juce::StringArray lines;
    bool target = false;
    bool legacy = false;

    vlk::hw::ScreenView::Providers providers()
    {
        vlk::hw::ScreenView::Providers p;
        p.hasProfile = [this] { return has; };
        p.profile = [this] { return has ? &profile : nullptr; };
        p.reasoning = [this] { return lines; };
        p.isPresetTarget = [this] { return target; };
        p.legacyRevision = [this] { return legacy; };
        return p;
    }
};

TracePoint voicedAt (float midi, std::uint8_t doubler = 0, float deEssDb = 0.0f)
{
    return { midi, midi, 0.0f, deEssDb, 1, doubler };
}

class Screen : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    VelkorAudioProcessor processor;
    std::unique_ptr<vlk::ui::TraceFeed> feed = std::make_unique<vlk::ui::TraceFeed>();
    Reference reference;
    std::unique_ptr<vlk::hw::ScreenView> screen;

    void SetUp() override { open(); }

    void TearDown() override { vlk::hw::effectsLevelStore() = 1.0f; }

    // A fresh screen of the editor's size (or another) on the feed as it stands.
    void open (int width = 1084, int height = 441)
    {
        screen.reset();
        screen = std::make_unique<vlk::hw::ScreenView> (processor.apvts, *feed, reference.providers());
        screen->setSize (width, height);
    }

    // The audio thread's side: points published one by one after the write index.
    void write (int count, const std::function<TracePoint (int)>& point)
    {
        int index = feed->writeIndex.load();
        for (int i = 0; i < count; ++i)
        {
            feed->points[(size_t) index] = point (i);
            index = (index + 1) % vlk::ui::TraceFeed::capacity;
            feed->writeIndex.store (index);
        }
    }

    // Frames until the ring is empty.
    void drain()
    {
        while (feed->readyPoints() > 0)
            screen->advanceFrame (16.67f);
    }

    juce::Image shot() const { return screen->createComponentSnapshot (screen->getLocalBounds(), true, 1.0f); }

    void click (juce::Point<float> at) { screen->mouseUp (widgets::mouseAt (*screen, at, {})); }
};
} // namespace

TEST_F (Screen, DrainsAtMost256PointsAFrameIntoItsLast640)
{
    write (1000, [] (int i) { return voicedAt ((float) i / 10.0f); });

    std::vector<int> taken;
    for (int frame = 0; frame < 4; ++frame)
    {
        const int before = feed->readIndex.load();
        EXPECT_TRUE (screen->advanceFrame (16.67f)) << "voiced points repaint";
        taken.push_back (feed->readIndex.load() - before);
    }
    EXPECT_EQ (taken, (std::vector<int> { 256, 256, 256, 232 }));
    EXPECT_EQ (screen->getHistoryCount(), 640);
    EXPECT_EQ (screen->getVoicedCount(), 640);
    EXPECT_FLOAT_EQ (screen->historyPoint (0).pitchMidi, 36.0f) << "the oldest kept is point 360";
    EXPECT_FLOAT_EQ (screen->historyPoint (639).pitchMidi, 99.9f);

    // The ruler's centre glides towards the newest note; once it is there, an empty ring and
    // steady readouts repaint nothing.
    for (int frame = 0; frame < 400; ++frame)
        screen->advanceFrame (16.67f);
    EXPECT_NEAR (screen->getCentreNote(), 99.9f, 0.05f);
    EXPECT_FALSE (screen->advanceFrame (16.67f)) << "an empty ring and steady readouts repaint nothing";

    // Unvoiced points replace voiced ones and still scroll the trace in view.
    write (10, [] (int) { return TracePoint {}; });
    EXPECT_TRUE (screen->advanceFrame (16.67f));
    EXPECT_EQ (screen->getVoicedCount(), 630);
    EXPECT_EQ (screen->getHistoryCount(), 640);
}

TEST_F (Screen, TheDrainWrapsTheRingAndIgnoresPointsFromBeforeTheScreen)
{
    write (300, [] (int) { return voicedAt (60.0f); });
    open();
    EXPECT_EQ (feed->readIndex.load(), feed->writeIndex.load());
    EXPECT_FALSE (screen->advanceFrame (16.67f));
    EXPECT_EQ (screen->getHistoryCount(), 0);

    // A read index near the end of the ring: one frame takes the run to the end and the run
    // from slot 0, and the read index wraps once.
    feed->writeIndex.store (2040);
    open();
    write (20, [] (int i) { return voicedAt (40.0f + (float) i); });
    screen->advanceFrame (16.67f);
    EXPECT_EQ (feed->readIndex.load(), 12);
    ASSERT_EQ (screen->getHistoryCount(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_FLOAT_EQ (screen->historyPoint (i).pitchMidi, 40.0f + (float) i) << i;
}

TEST_F (Screen, ReadoutsRepaintOnlyPastHalfACentAndAFifthOfALoudnessUnit)
{
    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool repaints;
    };
    auto& f = *feed;
    const Case cases[] = {
        { "0.5 cent", [&f] { f.cents = 0.5f; }, false }, { "0.51 cent", [&f] { f.cents = 0.51f; }, true },
        { "0.2 LU", [&f] { f.lufs = -99.8f; }, false },  { "0.25 LU", [&f] { f.lufs = -99.75f; }, true },
        { "voiced", [&f] { f.voiced = 1; }, true },      { "nothing", [] {}, false },
    };
    for (const auto& c : cases)
    {
        c.change();
        EXPECT_EQ (screen->advanceFrame (16.67f), c.repaints) << c.what;
    }

    // The voice level eases towards the loudness while voiced, and back to 0 after.
    f.lufs = -15.0f;
    for (int i = 0; i < 200; ++i)
        screen->advanceFrame (16.67f);
    EXPECT_NEAR (screen->getVoiceLevel(), 1.0f, 1e-3f);
    f.voiced = 0;
    screen->advanceFrame (16.67f);
    EXPECT_NEAR (screen->getVoiceLevel(), 0.94f, 1e-3f);
}

// The ruler's centre follows the voice in the frames, by their length: painting the screen or
// not, or stepping twice as many frames of half the length, leaves it in the same place.
TEST_F (Screen, TheRulerFollowsTheVoiceAtOneSpeedHoweverOftenItPaintsOrStepsFrames)
{
    struct Run
    {
        bool painted;
        int frames;
    };
    std::vector<float> centres;
    for (const auto& run : { Run { true, 60 }, Run { false, 60 }, Run { false, 120 } })
    {
        feed = std::make_unique<vlk::ui::TraceFeed>();
        open();
        write (20, [] (int) { return voicedAt (64.0f); });
        for (int i = 0; i < run.frames; ++i)
        {
            screen->advanceFrame (1000.0f / (float) run.frames);
            if (run.painted)
                shot();
        }
        centres.push_back (screen->getCentreNote());
    }
    EXPECT_NEAR (centres[0], 57.0f + 7.0f * (1.0f - std::pow (0.96f, 60.0f)), 1.0e-3f);
    EXPECT_FLOAT_EQ (centres[1], centres[0]);
    EXPECT_NEAR (centres[2], centres[0], 1.0e-3f);
}

TEST_F (Screen, StationsClampAndTheScopeKeepsTheHistoryOfTheStationItShows)
{
    std::vector<int> told;
    screen->onStationSelected = [&told] (int s) { told.push_back (s); };

    auto& scope = screen->getScope();
    scope.setVisible (true); // as in the DESIGN view
    feed->voiced = 1;
    feed->cents = 30.0f;
    for (int i = 0; i < 3; ++i)
        scope.pushSample();
    screen->selectStation (TUNE);
    EXPECT_FLOAT_EQ (scope.ringA()[0], 30.0f) << "the station shown keeps its history";

    screen->selectStation (9);
    EXPECT_EQ (screen->getStation(), LEVEL);
    EXPECT_EQ (screen->getStageRail().getSelected(), LEVEL);
    EXPECT_EQ (scope.getStation(), LEVEL);
    EXPECT_FLOAT_EQ (scope.ringA()[0], 0.0f) << "another station starts afresh";

    screen->selectStation (-3);
    EXPECT_EQ (screen->getStation(), IN);
    EXPECT_EQ (screen->getPage(), 0);
    EXPECT_EQ (told, (std::vector<int> { TUNE, LEVEL, IN }));

    // A rail choice in DESIGN selects through the screen.
    screen->getStageRail().setDesignMode (true);
    screen->getStageRail().choose (COMP);
    EXPECT_EQ (screen->getStation(), COMP);

    // The deck's callback may close the editor: the screen stops touching itself.
    screen->onStationSelected = [this] (int) { screen.reset(); };
    screen->selectStation (SHAPE);
    EXPECT_EQ (screen, nullptr);
}

TEST_F (Screen, ThePanelSlidesIn220MsAndItsCellsNeedThirtyUnits)
{
    screen->selectStation (TUNE);
    screen->setMixTarget (1.0f);
    EXPECT_TRUE (screen->advanceFrame (22.0f));
    EXPECT_FLOAT_EQ (screen->getMix(), 0.1f);
    EXPECT_TRUE (screen->getPanelArea().getHeight() > 0.0f);
    screen->advanceFrame (1000.0f); // a long frame lands on the target, not past it
    EXPECT_FLOAT_EQ (screen->getMix(), 1.0f);
    EXPECT_EQ (screen->getPanelArea(), juce::Rectangle<float> (16, 285, 1052, 118));
    EXPECT_EQ (screen->getScope().getBounds(), juce::Rectangle<int> (754, 26, 286, 223));
    EXPECT_FALSE (screen->advanceFrame (16.67f)) << "at rest";

    // TUNE: four cells and the keyboard at the panel's right.
    const auto& cells = screen->getSoftCells();
    ASSERT_EQ (cells.size(), 4);
    EXPECT_EQ (cells[1]->getName(), "PATH");
    auto* keyboard = screen->getNoteKeyboard();
    ASSERT_NE (keyboard, nullptr);
    EXPECT_TRUE (keyboard->isVisible());
    EXPECT_EQ (keyboard->getBounds(), juce::Rectangle<int> (818, 304, 238, 93));
    for (auto* cell : cells)
        EXPECT_TRUE (cell->isVisible() && ! cell->getBounds().intersects (keyboard->getBounds()));

    // A panel 29.5 units high hides cells and keyboard and ends the cells' gestures; 30.5 shows
    // them again.
    vlk::test::HostLog host (processor);
    cells[2]->keyPressed (juce::KeyPress (juce::KeyPress::upKey)); // KEY steps in an open gesture
    EXPECT_EQ (host.count ("tuneKey", 'b'), 1);
    screen->setMix (33.5f / 122.0f);
    EXPECT_NEAR (screen->getPanelArea().getHeight(), 29.5f, 1e-3f);
    EXPECT_FALSE (keyboard->isVisible());
    for (auto* cell : cells)
        EXPECT_FALSE (cell->isVisible());
    EXPECT_EQ (host.count ("tuneKey", 'e'), 1);
    screen->setMix (34.5f / 122.0f);
    EXPECT_TRUE (keyboard->isVisible());
    EXPECT_TRUE (cells[0]->isVisible());

    // Another station rebuilds: IN has six cells and no keyboard.
    screen->selectStation (IN);
    EXPECT_EQ (screen->getSoftCells().size(), 6);
    EXPECT_EQ (screen->getNoteKeyboard(), nullptr);

    // Back to PLAY: the slide closes the panel and the cells go out of sight.
    screen->setMixTarget (0.0f);
    screen->advanceFrame (1000.0f);
    EXPECT_TRUE (screen->getPanelArea().isEmpty());
    EXPECT_FALSE (screen->getSoftCells()[0]->isVisible());
}

TEST_F (Screen, CellGesturesEndByParameterSparingTheAskingControl)
{
    screen->setMix (1.0f);
    screen->selectStation (IN);
    const auto& cells = screen->getSoftCells();
    ASSERT_EQ (cells.size(), 6);

    // Every cell holds an arrow key's gesture open; which are still open after each call.
    vlk::test::HostLog host (processor);
    const auto stepAll = [&cells]
    {
        for (auto* cell : cells)
            cell->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    };
    const auto open = [&host, &cells]
    {
        juce::StringArray ids;
        for (auto* cell : cells)
            if (host.count (cell->getParameterId(), 'b') > host.count (cell->getParameterId(), 'e'))
                ids.add (cell->getParameterId());
        return ids.joinIntoString (" ");
    };

    stepAll();
    EXPECT_EQ (open(), "inHpOn gateOn gateRelease breathOn breathSens cleanOn");
    screen->endParameterGestures ("gateOn", nullptr);
    EXPECT_EQ (open(), "inHpOn gateRelease breathOn breathSens cleanOn");
    screen->endParameterGestures ("inHpOn", cells[0]);
    EXPECT_EQ (open(), "inHpOn gateRelease breathOn breathSens cleanOn") << "the asking cell is spared";
    screen->endParameterGestures ({}, cells[0]);
    EXPECT_EQ (open(), "inHpOn");
    screen->endParameterGestures ({}, nullptr);
    EXPECT_EQ (open(), "");

    // A cell about to open a gesture asks the editor's hook, else the screen itself.
    juce::String asked;
    juce::Component* source = nullptr;
    screen->onBeforeGesture = [&] (const juce::String& id, juce::Component* c)
    {
        asked = id;
        source = c;
    };
    cells[4]->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (asked, "breathSens");
    EXPECT_EQ (source, cells[4]);
    cells[2]->getEntry()->beginEdit();
    EXPECT_EQ (asked, "gateRelease");
    EXPECT_EQ (source, cells[2]->getEntry()) << "typing asks as the entry";
}

TEST_F (Screen, TheBreathCellsTipFollowsTheDspRevision)
{
    screen->selectStation (IN);
    auto* breath = screen->getSoftCells()[4];
    ASSERT_EQ (breath->getParameterId(), "breathSens");
    const auto current = vlk::hw::stationTip ("breathSens", false), legacy = vlk::hw::stationTip ("breathSens", true);
    ASSERT_NE (current, legacy);
    EXPECT_EQ (breath->getTooltip(), current);

    reference.legacy = true;
    screen->advanceFrame (16.67f);
    EXPECT_EQ (breath->getTooltip(), legacy);
    EXPECT_EQ (screen->getSoftCells()[0]->getTooltip(), vlk::hw::stationTip ("inHpOn", false));
    reference.legacy = false;
    screen->advanceFrame (16.67f);
    EXPECT_EQ (breath->getTooltip(), current);
}

TEST_F (Screen, TheMessageLineClearsAfter1100Ms)
{
    const auto now = juce::Time::getMillisecondCounter();
    screen->setMessage ("3.5 DB", now - 1000);
    EXPECT_FALSE (screen->advanceFrame (16.67f));
    EXPECT_EQ (screen->getMessage(), "3.5 DB");
    screen->setMessage ("4.0 DB", now - 1200);
    EXPECT_TRUE (screen->advanceFrame (16.67f));
    EXPECT_TRUE (screen->getMessage().isEmpty());
}

TEST_F (Screen, TheCardOpensOnNewReasoningAndFoldsByAClickInside)
{
    screen->advanceFrame (16.67f);
    EXPECT_FALSE (screen->isCardVisible());

    reference.has = true;
    reference.profile.confidence = 0.9f;
    reference.lines = { "Tone line.", "Tune line." };
    EXPECT_TRUE (screen->advanceFrame (16.67f));
    EXPECT_TRUE (screen->isCardVisible());
    EXPECT_TRUE (screen->isCardExpanded());
    shot();
    EXPECT_EQ (screen->getCardArea(), juce::Rectangle<float> (1084 - 424, 34, 400, 26 * 2 + 100));

    // A click folds it to the chip; the chip's right and bottom edges are outside it, its left
    // and top edges inside.
    click ({ 700.0f, 100.0f });
    EXPECT_FALSE (screen->isCardExpanded());
    shot();
    const auto chip = screen->getCardArea();
    EXPECT_EQ (chip, juce::Rectangle<float> (1084 - 96, 34, 78, 18));
    click ({ chip.getRight(), 40.0f });
    click ({ 1000.0f, chip.getBottom() });
    EXPECT_FALSE (screen->isCardExpanded());
    click ({ chip.getX(), chip.getY() });
    EXPECT_TRUE (screen->isCardExpanded());
    shot();
    click ({ 700.0f, 100.0f });

    // The same reasoning leaves the user's folding alone; new reasoning opens the card.
    EXPECT_FALSE (screen->advanceFrame (16.67f));
    EXPECT_FALSE (screen->isCardExpanded());
    reference.lines.add ("Space line.");
    EXPECT_TRUE (screen->advanceFrame (16.67f));
    EXPECT_TRUE (screen->isCardExpanded());

    // The preset's own target flags the chip; losing the profile hides the card, folds it and
    // clears the flag.
    reference.target = true;
    EXPECT_TRUE (screen->advanceFrame (16.67f));
    EXPECT_TRUE (screen->isCardTarget());
    reference.has = false;
    EXPECT_TRUE (screen->advanceFrame (16.67f));
    EXPECT_FALSE (screen->isCardVisible());
    EXPECT_FALSE (screen->isCardExpanded());
    EXPECT_FALSE (screen->isCardTarget());
    shot();
    EXPECT_TRUE (screen->getCardArea().isEmpty());
    click ({ 1000.0f, 40.0f });
    EXPECT_FALSE (screen->isCardExpanded()) << "no card, no click target";

    // Without a hasProfile provider the card never shows.
    reference.has = true;
    auto providers = reference.providers();
    providers.hasProfile = nullptr;
    vlk::hw::ScreenView bare (processor.apvts, *feed, providers);
    bare.advanceFrame (16.67f);
    EXPECT_FALSE (bare.isCardVisible());
}

TEST_F (Screen, TheTextFloorReachesTheCaptionTabsCellsAndKeyboard)
{
    screen->selectStation (TUNE);
    screen->setTextFloor (11.2f);
    EXPECT_FLOAT_EQ (screen->getTextFloor(), 11.2f);
    EXPECT_FLOAT_EQ (screen->getPageLookAndFeel().textSize, 11.2f);
    for (auto* cell : screen->getSoftCells())
        EXPECT_FLOAT_EQ (cell->getTextFloor(), 11.2f);

    // New cells start at the floor, and the tabs' font is the brand font at it.
    screen->selectStation (IN);
    EXPECT_FLOAT_EQ (screen->getSoftCells()[0]->getTextFloor(), 11.2f);
    juce::TextButton tab ("MAIN");
    const auto font = screen->getPageLookAndFeel().getTextButtonFont (tab, 20);
    EXPECT_FLOAT_EQ (font.getHeight(), 11.2f);
    EXPECT_FALSE (font.isBold());
    EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.06f);
}

// ---------------------------------------------------------------------------------------------
// Painting, on the screen's own pixels at scale 1. The editor's screen is 1084 x 441: the trace
// area is (44, 52, 996, 321) with its centre line at y 212.5, where the ruler is centred on A3.

namespace
{
constexpr int kMidX = 500;        // a column of the trace away from every text
constexpr float kMiddle = 212.5f; // the centre line of the closed trace area

float lumaAt (const juce::Image& image, int x, float y)
{
    return vlk::test::luma (image.getPixelAt (x, (int) y));
}
} // namespace

TEST_F (Screen, TheTraceNeedsNinePointsAndBreaksAtEveryUnvoicedOne)
{
    write (8, [] (int) { return voicedAt (57.0f); });
    drain();
    const auto eight = shot();
    EXPECT_LT (lumaAt (eight, kMidX, kMiddle), 60.0f) << "eight points draw no trace, only the ruler";

    write (1, [] (int) { return voicedAt (57.0f); });
    drain();
    const auto nine = shot();
    EXPECT_GT (lumaAt (nine, kMidX, kMiddle), 200.0f);
    vlk::test::writePng (nine, vlk::test::pictureFile ("screen-nine-points.png"));

    // Voiced and unvoiced in turn: every run is one point, so no line at all.
    open();
    write (40, [] (int i) { return i % 2 == 0 ? voicedAt (57.0f) : TracePoint {}; });
    drain();
    const auto broken = shot();
    EXPECT_LT (vlk::test::brightest (broken, { 60, 205, 960, 16 }), 60.0f);
}

TEST_F (Screen, ThePitchLineGlowsUnlessEffectsAreReducedAndStaysInsideTheTraceArea)
{
    write (20, [] (int) { return voicedAt (57.0f); });
    drain();
    const auto lit = shot();
    vlk::hw::effectsLevelStore() = 0.0f;
    screen->advanceFrame (16.67f); // the screen takes the process's level at its frame
    const auto plain = shot();

    // The 1.7 and 0.6 px core stays; the 8 px glow 3 px off the line goes.
    EXPECT_GT (lumaAt (lit, kMidX, kMiddle), 200.0f);
    EXPECT_GT (lumaAt (plain, kMidX, kMiddle), 200.0f);
    EXPECT_GT (lumaAt (lit, kMidX, kMiddle + 3.0f), 22.0f);
    EXPECT_LT (lumaAt (plain, kMidX, kMiddle + 3.0f), 14.0f);

    // A pitch far above the ruler runs along the trace area's top edge, not above it.
    vlk::hw::effectsLevelStore() = 1.0f;
    open();
    write (20, [] (int) { return voicedAt (57.0f + 40.0f); });
    drain();
    const auto high = shot();
    EXPECT_GT (lumaAt (high, kMidX, 52.0f), 150.0f);
    EXPECT_LT (vlk::test::brightest (high, { kMidX - 50, 30, 100, 18 }), 20.0f);
}

TEST_F (Screen, DoublerGhostsAndDeEssMarksFollowTheCorrectedLine)
{
    // Nine points: the doubler on for the last five, the de-esser cutting 6 dB on point 4 and
    // 1.9 dB on point 2. Points are 124.5 units apart from x = 44.
    write (9, [] (int i) { return voicedAt (57.0f, i >= 4 ? 1 : 0, i == 4 ? -6.0f : i == 2 ? -1.9f : 0.0f); });
    drain();
    const auto image = shot();
    vlk::test::writePng (image, vlk::test::pictureFile ("screen-ghosts-marks.png"));

    // Ghosts 6 units above and below the line, in the DOUBLE hue, only where the doubler ran.
    const int ghostX = 44 + (int) (6.5f * 124.5f), plainX = 44 + (int) (1.5f * 124.5f);
    for (const float y : { kMiddle - 6.0f, kMiddle + 6.0f })
    {
        const auto ghost = image.getPixelAt (ghostX, (int) y);
        EXPECT_GT (ghost.getRed() - ghost.getGreen(), 50) << y;
        EXPECT_GT (ghost.getRed() - ghost.getBlue(), 20) << y;
        EXPECT_LT (lumaAt (image, plainX, y), 30.0f) << y;
    }

    // A mark 9 units above the line, in the SHAPE hue, only where the cut reached 2 dB.
    const int markX = 44 + (int) (4 * 124.5f), quietX = 44 + (int) (2 * 124.5f);
    const auto mark = image.getPixelAt (markX - 2, (int) (kMiddle - 9.0f)); // beside its tick
    EXPECT_GT (mark.getGreen() - mark.getRed(), 40);
    EXPECT_LT (vlk::test::brightest (image, { quietX - 4, (int) kMiddle - 13, 9, 8 }), 30.0f);
}

TEST_F (Screen, RulerLabelsOnEveryLineFromElevenUnitsASemitone)
{
    // Trace areas 160 and 176 units high: a semitone of 10 and 11 units.
    for (const auto& [height, semitone] : { std::pair (280, 10.0f), std::pair (296, 11.0f) })
    {
        open (1084, height);
        ASSERT_FLOAT_EQ (screen->getTraceArea().getHeight(), 16.0f * semitone);
        const auto image = shot();
        const float middle = screen->getTraceArea().getCentreY();
        for (int i = -7; i <= 7; ++i)
        {
            const juce::Rectangle<int> box (1045, (int) (middle - (float) i * semitone - 4.0f), 26, 8);
            const bool labelled = vlk::test::brightest (image, box) > 35.0f;
            EXPECT_EQ (labelled, semitone >= 11.0f || i % 2 == 0) << "semitone " << semitone << ", line " << i;
        }
    }
}

// A paint draws what the last frame kept: the feed's readouts, the reference's answers and the
// process's effects level reach the screen when a frame takes them, and with them the repaints
// of what they change, never halfway at a paint in between.
TEST_F (Screen, APaintDrawsWhatTheLastFrameKept)
{
    reference.has = true;
    reference.profile.confidence = 0.8f;
    for (size_t i = 0; i < reference.profile.tonalDb.size(); ++i)
        reference.profile.tonalDb[i] = -20.0f + (float) (i % 7);
    reference.lines = { "Tone line." };
    feed->voiced = 1;
    feed->pitchHz = 440.0f;
    feed->cents = -12.5f;
    feed->lufs = -18.0f;
    feed->compGrDb = -3.0f;
    write (100, [] (int) { return voicedAt (69.0f); });
    drain();

    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    auto& f = *feed;
    auto& r = reference;
    const Case cases[] = {
        { "the feed's readouts",
          [&f]
          {
              f.pitchHz = 493.88f;
              f.cents = 20.0f;
              f.lufs = -9.0f;
              f.compGrDb = -8.0f;
          } },
        { "the reference's answers",
          [&r]
          {
              r.target = true;
              r.profile.confidence = 0.3f;
              r.profile.tonalDb[5] += 9.0f;
          } },
        { "the effects level", [] { vlk::hw::effectsLevelStore() = 0.0f; } },
    };
    // The screen's own painting, above its rail: the rail's lamps take the effects level as they
    // paint, and the frame that takes a new level repaints them with the whole screen.
    const int above = screen->getStageRail().getY();
    auto largestDifference = [above] (const juce::Image& a, const juce::Image& b)
    {
        int largest = 0;
        for (int y = 0; y < above; ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                largest = std::max ({ largest, std::abs (p.getRed() - q.getRed()),
                                      std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()) });
            }
        return largest;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto kept = shot();
        c.change();
        EXPECT_EQ (largestDifference (shot(), kept), 0) << "a paint before the frame";
        screen->advanceFrame (16.67f);
        EXPECT_GT (largestDifference (shot(), kept), 40) << "the frame takes it";
    }
}

TEST_F (Screen, TheCardsChipLampAndAFlatToneCurveAtTheBottomOfItsInset)
{
    reference.has = true;
    reference.profile.confidence = 0.9f;
    reference.profile.tonalDb.fill (-20.0f);
    reference.lines = { "Tone line." };
    screen->advanceFrame (16.67f);
    const auto card = shot();
    vlk::test::writePng (card, vlk::test::pictureFile ("screen-card.png"));

    // Card (660, 34, 400, 126): title to y 56, tone inset (674, 61, 372, 48), a flat curve
    // 4 units above the inset's bottom, in the copper light.
    EXPECT_TRUE (vlk::test::warm (card.getPixelAt (860, 105), 40));
    EXPECT_FALSE (vlk::test::warm (card.getPixelAt (860, 90)));

    click ({ 700.0f, 100.0f });
    const auto chip = shot();
    EXPECT_TRUE (vlk::test::warm (chip.getPixelAt (1084 - 96 + 10, 34 + 9)));
    EXPECT_FALSE (vlk::test::warm (chip.getPixelAt (860, 105)));
}

namespace
{
// The text a paint draws in one font, row by row from the top: the glyphs that reach the renderer
// read back as characters (spaces are never drawn), each row left to right.
class GlyphRows : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    GlyphRows (const juce::Image& image, juce::Font fontToRead)
        : juce::LowLevelGraphicsSoftwareRenderer (image)
        , font (std::move (fontToRead))
    {
    }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        const auto drawn = getFont();
        if (drawn.getTypefaceName() == font.getTypefaceName() && drawn.getHeight() == font.getHeight() &&
            drawn.isBold() == font.isBold())
            glyphs[t.mat12][t.mat02] = glyphNumber;
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    // The rows, with the glyphs named by the characters of `alphabet`.
    juce::StringArray rows (const juce::String& alphabet) const
    {
        juce::Array<int> numbers;
        juce::Array<float> offsets;
        font.getGlyphPositions (alphabet, numbers, offsets);
        std::map<int, juce::juce_wchar> named;
        for (int i = 0; i < numbers.size() && i < alphabet.length(); ++i)
            named[numbers[i]] = alphabet[i];
        juce::StringArray text;
        for (const auto& [y, row] : glyphs)
        {
            juce::String line;
            for (const auto& [x, number] : row)
                line << juce::String::charToString (named.count (number) > 0 ? named.at (number) : '?');
            text.add (line);
        }
        return text;
    }

private:
    juce::Font font;
    std::map<float, std::map<float, int>> glyphs; // baseline y, then x
};
} // namespace

// The card's reasoning keeps a number with its unit on one line. At the card's 372-unit text width
// the framework's fitting ended the first line of this tone line with "+1.1" and began the second
// with "dB".
TEST_F (Screen, TheCardKeepsANumberWithItsUnit)
{
    const juce::String tone ("Fit to the take: body band -0.3 dB, presence band +1.1 dB, air +2.4 dB. Predicted "
                             "tonal distance 3.1 to 1.4 dB.");
    reference.has = true;
    reference.profile.confidence = 0.9f;
    reference.lines = { tone, "Tune as authored." };
    screen->advanceFrame (16.67f);
    ASSERT_TRUE (screen->isCardExpanded());

    juce::Image image (juce::Image::ARGB, screen->getWidth(), screen->getHeight(), true);
    GlyphRows reader (image, trelo4::brandFont (10.0f, false));
    {
        juce::Graphics g (reader);
        screen->paintEntireComponent (g, false);
    }
    vlk::test::writePng (image.getClippedImage (screen->getCardArea().getSmallestIntegerContainer()),
                         vlk::test::pictureFile ("screen-card-number-and-unit.png"));
    EXPECT_EQ (reader.rows (reference.lines.joinIntoString ({})).joinIntoString (" | "),
               "Fittothetake:bodyband-0.3dB,presenceband+1.1dB, | air+2.4dB.Predictedtonaldistance3.1to1.4dB. | "
               "Tuneasauthored.");
}
