// The screen's soft rail: each station's pages, the tabs and their asynchronous clicks, the
// cells' stored and readout rules on the processor's parameters, and the frame loop that keeps
// them current in the editor.
#include "editor/ComponentIds.h"
#include "editor/PluginEditor.h"
#include "editor/ScreenView.h"
#include "editor/SoftCellRules.h"
#include "editor/StationPages.h"
#include "editor/StationTips.h"
#include "plugin/PluginProcessor.h"
#include "support/MessagePump.h"
#include "ui/ComponentLookup.h"
#include "ui/ParameterHost.h"
#include "ui/WidgetHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ids = vlk::ui::ids;

namespace
{
using namespace widgets::stations;
using vlk::hw::ScreenView;
using vlk::hw::SoftCellComponent;

// Joining the titles into one string lets a single comparison check their number, order and text,
// and a failure prints the whole list. An empty vector gives an empty string.
juce::String titles (const std::vector<vlk::hw::StationPage>& pages)
{
    juce::StringArray t;
    for (const auto& page : pages)
        t.add (page.title);
    return t.joinIntoString (", ");
}

juce::String labels (const vlk::hw::StationPage& page)
{
    juce::StringArray t;
    for (const auto& cell : page.cells)
        t.add (cell.label);
    return t.joinIntoString (", ");
}
} // namespace

// Checks the page tables alone, without a screen. The order of titles and labels matters as much
// as their text, because the later rail tests pick tabs and cells by index.
TEST (StationPages, EachStationHasItsMainPageAndTheLargerOnesTheirExtraPages)
{
    struct Case
    {
        int station;
        const char* titles;
        const char* firstPage;
    };
    const Case cases[] {
        { IN, "MAIN", "HP, GATE, REL, BREATH, SENS, CLEAN" },
        { TUNE, "MAIN", "ENGAGE, PATH, KEY, SCALE" },
        { SHAPE, "MAIN, BAND 1, BAND 2, BAND 3, BAND 4, BAND 5",
          "DE-HARSH, DH SPEED, DE-ESS, DE FREQ, LISTEN, MID, LOW TYPE, TOP TYPE" },
        { COMP, "FET, OPTO", "FET, OPTO, MANUAL, THRESH, RATIO, ATTACK, RELEASE, SC HP, KNEE" },
        { COLOR, "MAIN", "SAT, CHARACTER, AIR" },
        { DOUBLE, "MAIN", "ENGAGE, VOICES" },
        { SPACE, "OVERVIEW, DELAY, REVERB", "DELAY, SYNC, DLY TONE, PING PONG, REVERB, SPACE, PRE, REV TONE, WIDTH" },
        { LEVEL, "MAIN", "RIDER, LIMIT" },
    };
    for (const auto& c : cases)
    {
        const auto pages = vlk::hw::pagesForStation (c.station);
        EXPECT_EQ (titles (pages), c.titles) << c.station;
        EXPECT_EQ (labels (pages.front()), c.firstPage) << c.station;
    }

    // KNEE appears on both COMP pages, so the label can't tell them apart; the parameter id shows
    // that the last cell of the first page drives c1Knee.
    const auto comp = vlk::hw::pagesForStation (COMP);
    EXPECT_STREQ (comp[0].cells.back().id, "c1Knee");
    EXPECT_EQ (labels (comp[1]), "ENGAGE, MANUAL, SPEED, THRESH, RATIO, KNEE, ATTACK, RELEASE, SC HP");
    // MAIN is page 0, so a band's number is also its page index. Bands 1 and 5 end in a TYPE cell,
    // while band 3 stops at GAIN.
    const auto shape = vlk::hw::pagesForStation (SHAPE);
    EXPECT_EQ (labels (shape[1]), "ENGAGE, FREQUENCY, Q, GAIN, TYPE");
    EXPECT_EQ (labels (shape[3]), "ENGAGE, FREQUENCY, Q, GAIN");
    // The id is a C string, so EXPECT_STREQ compares its characters; EXPECT_EQ would compare the
    // two pointers.
    EXPECT_STREQ (shape[5].cells.back().id, "eq5Type");
    const auto space = vlk::hw::pagesForStation (SPACE);
    EXPECT_EQ (labels (space[1]), "ENGAGE, SYNC, FREE TIME, TONE, PING PONG");
    EXPECT_EQ (labels (space[2]), "ENGAGE, SPACE, PRE-DELAY, TONE, WIDTH");
}

// The speed runs from 0 to 1 and sets the exponent 1 - speed: attack is 0.02 x 40^(1 - speed) ms
// and release 50 x 22^(1 - speed) ms. Speed 0 thus gives 0.8 and 1100 ms. Speeds outside the range
// read like the nearer end, so 1.5 still gives 50 ms.
TEST (SoftCellRules, TheFetsAutomaticTimesReadAsTheCompressorSetsThem)
{
    struct Case
    {
        float speed;
        bool release;
        const char* text;
    };
    const Case cases[] {
        { 0.5f, false, "AUTO  0.1 MS" }, // 0.02 x 40^0.5 = 0.126 ms
        { 0.5f, true, "AUTO  235 MS" },  // 50 x 22^0.5 = 234.5 ms
        { 0.0f, false, "AUTO  0.8 MS" }, { 0.0f, true, "AUTO  1100 MS" },  { 1.0f, true, "AUTO  50 MS" },
        { 1.5f, true, "AUTO  50 MS" },   { -1.0f, true, "AUTO  1100 MS" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (vlk::hw::autoTimeReadout (c.speed, c.release), c.text) << c.speed << " " << c.release;
}

namespace
{
// Members are destroyed in reverse order, so the screen goes first, while the feed, the processor
// and JUCE still exist. Keep it last when adding a member that it uses.
class SoftRail : public ::testing::Test
{
protected:
    vlk::test::FreshMessageThread fresh;
    juce::ScopedJuceInitialiser_GUI gui;
    VelkorAudioProcessor processor;
    vlk::ui::TraceFeed feed;
    // The legacyRevision provider reads this flag through the captured fixture at each call, so a
    // test can change it after SetUp has built the screen.
    bool legacy = false;
    std::unique_ptr<ScreenView> screen;

    void SetUp() override
    {
        // Three providers are stubs with fixed, empty answers, which keeps the rail's content down
        // to the parameters and the legacy flag.
        ScreenView::Providers providers;
        providers.profile = [] { return nullptr; };
        providers.reasoning = [] { return juce::StringArray(); };
        providers.isPresetTarget = [] { return false; };
        providers.legacyRevision = [this] { return legacy; };
        screen = std::make_unique<ScreenView> (processor.apvts, feed, providers);
        // The tab bounds expected further down, (141, 286, 72, 20), are checked at this size;
        // changing it can move them.
        screen->setSize (1084, 441);
        screen->setMix (1.0f);
    }

    // Takes the value in the parameter's own units, not normalised to 0..1: dlySync, for example,
    // is set to 6.
    void set (const char* id, float plainValue) { widgets::setPlain (processor.apvts, id, plainValue); }

    // Reads the buttons that the rail holds now instead of asking pagesForStation, so it shows
    // what was really built. A station without tabs gives an empty string.
    juce::String tabTitles()
    {
        juce::StringArray t;
        for (auto* tab : screen->getPageTabs())
            t.add (tab->getButtonText());
        return t.joinIntoString (", ");
    }

    juce::String cellLabels()
    {
        juce::StringArray t;
        for (auto* cell : screen->getSoftCells())
            t.add (cell->getLabel());
        return t.joinIntoString (", ");
    }

    // Returns the first cell with this label on the current page, or null when there is none. Look
    // it up again after changing the station or page, since the rail then holds other cells.
    SoftCellComponent* cell (const juce::String& label)
    {
        for (auto* c : screen->getSoftCells())
            if (c->getLabel() == label)
                return c;
        return nullptr;
    }
};
} // namespace

TEST_F (SoftRail, TabsShowOnlyOnStationsWithMorePagesAndAPageIsClampedToThem)
{
    screen->selectStation (IN);
    EXPECT_EQ (tabTitles(), "");
    EXPECT_EQ (cellLabels(), "HP, GATE, REL, BREATH, SENS, CLEAN");

    screen->selectStation (SHAPE);
    EXPECT_EQ (tabTitles(), "MAIN, BAND 1, BAND 2, BAND 3, BAND 4, BAND 5");
    EXPECT_EQ (screen->getSoftCells().size(), 8);
    // This reference serves the checks up to the next change of station, which brings other tabs.
    const auto& tabs = screen->getPageTabs();
    EXPECT_EQ (tabs[1]->getTooltip(), "Show BAND 1 controls");
    // Compares addresses: the tab must use the very look-and-feel object that the screen owns for
    // its pages, not just a similar one.
    EXPECT_EQ (&tabs[1]->getLookAndFeel(), &screen->getPageLookAndFeel());
    // The tab must not light itself on a click, because the page follows only later. Its toggle
    // state is set from the current page, so the two can't disagree in between.
    EXPECT_FALSE (tabs[1]->getClickingTogglesState());
    for (int i = 0; i < tabs.size(); ++i)
        EXPECT_EQ (tabs[i]->getToggleState(), i == 0) << i;
    EXPECT_EQ (tabs[0]->getBounds(), juce::Rectangle<int> (141, 286, 72, 20));

    screen->selectStation (COMP);
    EXPECT_EQ (tabTitles(), "FET, OPTO");
    EXPECT_EQ (cellLabels(), "FET, OPTO, MANUAL, THRESH, RATIO, ATTACK, RELEASE, SC HP, KNEE");
    // Unlike a click on a tab, a direct selectPage takes effect before it returns, so the new
    // cells can be checked at once.
    screen->selectPage (1);
    EXPECT_EQ (cellLabels(), "ENGAGE, MANUAL, SPEED, THRESH, RATIO, KNEE, ATTACK, RELEASE, SC HP");
    EXPECT_TRUE (screen->getPageTabs()[1]->getToggleState());

    // SPACE has three pages: page 4 is its last.
    screen->selectStation (SPACE);
    EXPECT_EQ (tabTitles(), "OVERVIEW, DELAY, REVERB");
    screen->selectPage (4);
    // Pages count from 0, so asking for 4 ends on index 2, REVERB.
    EXPECT_EQ (screen->getPage(), 2);
    EXPECT_EQ (cellLabels(), "ENGAGE, SPACE, PRE-DELAY, TONE, WIDTH");
    EXPECT_TRUE (screen->getPageTabs()[2]->getToggleState());

    // Another station starts on its first page, and a station of one page drops the tabs.
    screen->selectStation (SHAPE);
    // The rail was on page 2, which SHAPE has as well. Reading 0 therefore shows that the page was
    // reset, not merely clamped to the new station's range.
    EXPECT_EQ (screen->getPage(), 0);
    screen->selectStation (LEVEL);
    EXPECT_TRUE (screen->getPageTabs().isEmpty());
    EXPECT_EQ (cellLabels(), "RIDER, LIMIT");

    // New cells start at the screen's text floor.
    screen->setTextFloor (11.0f);
    // The floor is set before this call on purpose: COLOR's cells are built afterwards and must
    // pick it up without another setTextFloor.
    screen->selectStation (COLOR);
    for (auto* c : screen->getSoftCells())
        EXPECT_FLOAT_EQ (c->getTextFloor(), 11.0f);
}

TEST_F (SoftRail, ATabClickChangesThePageOnlyAfterItsHandlerReturns)
{
    screen->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    screen->setVisible (true);
    // The clicks below are sent through a window, so the test stops here if none is showing within
    // three seconds.
    ASSERT_TRUE (vlk::test::pumpUntil ([this] { return screen->isShowing(); }, 3000));
    screen->selectStation (SHAPE);

    // A click through the window, as the platform sends it: the tab runs its handler, and the
    // screen keeps the tab and its page until the asynchronous call.
    auto* band2 = screen->getPageTabs()[2];
    // Component bounds are relative to the parent, so this point is right only while the tabs'
    // parent shares the screen's origin.
    widgets::click (*screen, band2->getBounds().getCentre().toFloat());
    EXPECT_EQ (screen->getPage(), 0);
    // The unchanged pointer shows that the tabs were not rebuilt while this button's own click
    // handler was still running.
    EXPECT_EQ (screen->getPageTabs()[2], band2);
    ASSERT_TRUE (vlk::test::pumpUntil ([this] { return screen->getPage() == 2; }, 3000));
    EXPECT_EQ (cellLabels(), "ENGAGE, FREQUENCY, Q, GAIN");
    // The tab is fetched again instead of going through band2, which need not survive the page
    // change.
    EXPECT_TRUE (screen->getPageTabs()[2]->getToggleState());
    EXPECT_FALSE (screen->getPageTabs()[0]->getToggleState());

    // A click whose call arrives after the station changed is dropped.
    widgets::click (*screen, screen->getPageTabs()[4]->getBounds().getCentre().toFloat());
    // The pending click asked for page 4. Had it been applied to SPACE it would have been clamped
    // to page 2, so the page 0 checked below shows that it was dropped.
    screen->selectStation (SPACE);
    // Nothing is expected to change, so there is no condition to wait for; a fixed time gives the
    // queued call its chance to arrive.
    vlk::test::pumpFor (100);
    EXPECT_EQ (screen->getStation(), SPACE);
    EXPECT_EQ (screen->getPage(), 0);

    // And one whose screen is gone.
    widgets::click (*screen, screen->getPageTabs()[1]->getBounds().getCentre().toFloat());
    // The click's call is still queued when the screen goes. No object is left to check, so the
    // pump that follows is the test: a use of the destroyed screen would show up as a crash there.
    screen.reset();
    vlk::test::pumpFor (100);
}

// A cell can be stored, locked, both or neither. Stored cells keep their entry, while a locked one
// shows a readout in its place; PATH under TRACK with Natural is both.
TEST_F (SoftRail, CellsAreStoredOrLockedByTheSettingsTheyDependOn)
{
    using Settings = std::vector<std::pair<const char*, float>>;
    struct Case
    {
        const char* what;
        int station, page;
        Settings settings;
        const char* stored;   // labels drawn as stored
        const char* locked;   // labels locked to a readout
        // Listed in the same order as the locked labels, so the first readout belongs to the first
        // locked cell.
        const char* readouts; // their readouts
    };
    // All cases share one processor, and nothing is reset between them, so a value set by one case
    // carries over to the next. A new case should set each parameter that its expected result
    // depends on.
    const Case cases[] {
        { "FET automatic",
          COMP,
          0,
          { { "c1Manual", 0.0f }, { "c1Speed", 0.5f } },
          "THRESH, RATIO, KNEE",
          "ATTACK, RELEASE",
          "AUTO  0.1 MS, AUTO  235 MS" },
        { "FET manual", COMP, 0, { { "c1Manual", 1.0f } }, "", "", "" },
        { "OPTO manual", COMP, 1, { { "c2Manual", 1.0f } }, "SPEED", "", "" },
        { "OPTO automatic", COMP, 1, { { "c2Manual", 0.0f } }, "THRESH, RATIO, KNEE, ATTACK, RELEASE", "", "" },
        { "delay synced", SPACE, 1, { { "dlySync", 4.0f } }, "FREE TIME", "", "" },
        { "delay free", SPACE, 1, { { "dlySync", 6.0f } }, "", "", "" },
        { "TRACK with Natural",
          TUNE,
          0,
          { { "mode", 0.0f }, { "tunePath", 1.0f } },
          "PATH",
          "PATH",
          "CLASSIC (TRACK)" },
        { "MIX with Natural", TUNE, 0, { { "mode", 1.0f }, { "tunePath", 1.0f } }, "", "", "" },
        { "TRACK with Classic", TUNE, 0, { { "mode", 0.0f }, { "tunePath", 0.0f } }, "", "", "" },
        { "band 1 on, Cut", SHAPE, 1, { { "eq1On", 1.0f }, { "eq1Type", 2.0f } }, "GAIN", "", "" },
        { "band 1 on, Bell", SHAPE, 1, { { "eq1On", 1.0f }, { "eq1Type", 1.0f } }, "", "", "" },
        { "band 1 off", SHAPE, 1, { { "eq1On", 0.0f } }, "FREQUENCY, Q, GAIN, TYPE", "", "" },
        { "band 3 on, band 1 Cut", SHAPE, 3, { { "eq3On", 1.0f }, { "eq1Type", 2.0f } }, "", "", "" },
        { "band 5 on, Cut", SHAPE, 5, { { "eq5On", 1.0f }, { "eq5Type", 2.0f } }, "GAIN", "", "" },
        { "SHAPE's main page, bands off",
          SHAPE,
          0,
          { { "eq1On", 0.0f }, { "eq3On", 0.0f }, { "eq5On", 1.0f } },
          "MID, LOW TYPE",
          "",
          "" },
    };
    for (const auto& c : cases)
    {
        for (const auto& [id, v] : c.settings)
            set (id, v);
        screen->selectStation (c.station);
        // The page has to come second, because selectStation goes back to page 0.
        screen->selectPage (c.page);

        juce::StringArray stored, locked, readouts;
        // Inside this loop the variable hides the fixture's cell() lookup of the same name.
        for (auto* cell : screen->getSoftCells())
        {
            if (cell->isShownStored())
                stored.add (cell->getLabel());
            if (cell->isLocked())
            {
                locked.add (cell->getLabel());
                readouts.add (cell->readout());
            }
            // A locked cell hides its typed entry.
            if (auto* entry = cell->getEntry())
            {
                // Checked both ways, so an unlocked cell must show its entry as well. Cells whose
                // getEntry is null have nothing to hide and are passed over.
                EXPECT_EQ (entry->isVisible(), ! cell->isLocked()) << c.what << ": " << cell->getLabel();
            }
        }
        EXPECT_EQ (stored.joinIntoString (", "), c.stored) << c.what;
        EXPECT_EQ (locked.joinIntoString (", "), c.locked) << c.what;
        EXPECT_EQ (readouts.joinIntoString (", "), c.readouts) << c.what;
    }

    // The rules read the live values: a change shows at the cell's next refresh.
    screen->selectStation (COMP);
    // Needed because the FET manual case above left c1Manual at 1, which would leave ATTACK
    // unlocked.
    set ("c1Manual", 0.0f);
    auto* attack = cell ("ATTACK");
    ASSERT_NE (attack, nullptr);
    set ("c1Speed", 1.0f);
    // Speed 1 gives 0.02 x 40^0 = 0.02 ms, which one decimal shows as 0.0. The readout follows the
    // parameter without a refresh, whereas the lock below is checked only after refreshGhost.
    EXPECT_EQ (attack->readout(), "AUTO  0.0 MS");
    set ("c1Manual", 1.0f);
    attack->refreshGhost();
    EXPECT_FALSE (attack->isLocked());
}

TEST_F (SoftRail, OnlyTheBreathCellTakesTheLegacyTip)
{
    // Set before selectStation, so the cells are built with the legacy revision already in force.
    legacy = true;
    screen->selectStation (IN);
    for (auto* c : screen->getSoftCells())
        EXPECT_EQ (c->getTooltip(), vlk::hw::stationTip (c->getParameterId(), c->getParameterId() == "breathSens"))
            << c->getLabel();
    // Guards the loop above: if both versions of the breath tip had the same text, the comparison
    // there would prove nothing.
    EXPECT_NE (cell ("SENS")->getTooltip(), vlk::hw::stationTip ("breathSens", false));
}

// ---------------------------------------------------------------------------------------------
// In the editor: the frame loop refreshes every cell's rules and the breath cell's tip.

TEST (SoftRailInTheEditor, TheFrameLoopBringsBackTheEntryAndFollowsARestoredStatesRevision)
{
    vlk::test::FreshMessageThread fresh;
    juce::ScopedJuceInitialiser_GUI gui;
    VelkorAudioProcessor processor;
    // Declared after the processor so that it is destroyed first; an editor must not outlive its
    // processor.
    auto editor = std::make_unique<VelkorAudioProcessorEditor> (processor);
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);
    ASSERT_TRUE (vlk::test::pumpUntil ([&] { return editor->isShowing(); }, 3000));
    editor->showDesignView (true);
    // This is the screen that the editor built for itself, so its real providers are under test
    // here, not the fixture's stubs.
    auto& screen = vlk::test::byId<vlk::hw::ScreenView> (*editor, ids::kScreen);

    // COMP with MANUAL off: ATTACK reads its automatic time; MANUAL on brings the entry back at
    // the next frame.
    widgets::setPlain (processor.apvts, "c1Manual", 0.0f);
    screen.selectStation (COMP);
    // Index 5 counts from 0 through FET, OPTO, MANUAL, THRESH, RATIO, ATTACK. The label assertion
    // below stops the test if that order changes.
    auto* attack = screen.getSoftCells()[5];
    ASSERT_EQ (attack->getLabel(), "ATTACK");
    ASSERT_TRUE (attack->isLocked());
    EXPECT_FALSE (attack->getEntry()->isVisible());
    widgets::setPlain (processor.apvts, "c1Manual", 1.0f);
    // The frame is stepped by hand. No messages are pumped between the change and the checks, so
    // no timer can have done the refresh instead.
    editor->stepFrame (16.67f);
    // The pointer taken before the change is still used, because a frame refreshes the cells in
    // place and does not rebuild them.
    EXPECT_FALSE (attack->isLocked());
    EXPECT_TRUE (attack->getEntry()->isVisible());
    EXPECT_FALSE (screen.getSoftCells()[3]->isShownStored()) << "THRESH";

    // A state saved before the DSP revision existed: the breath cell's tip turns legacy at the
    // next frame, and stays so on the rebuilt rail.
    screen.selectStation (IN);
    auto* sens = screen.getSoftCells()[4];
    ASSERT_EQ (sens->getParameterId(), "breathSens");
    EXPECT_EQ (sens->getTooltip(), vlk::hw::stationTip ("breathSens", false));
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // Gives null when the block is not in JUCE's binary XML form, hence the assertion before the
    // attributes are edited.
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    // The old state is a current one with its revision removed and its version set back, so the
    // parameter values stay as they were and only the revision can alter the tip.
    xml->removeAttribute ("dspRevision");
    xml->setAttribute ("stateVersion", 1);
    juce::MemoryBlock old;
    juce::AudioProcessor::copyXmlToBinary (*xml, old);
    processor.setStateInformation (old.getData(), (int) old.getSize());
    // Without the attribute the processor must fall back to revision 1. The tip checks below would
    // mean nothing otherwise, so this one ends the test.
    ASSERT_EQ (processor.currentDspRevision(), 1);
    editor->stepFrame (16.67f);
    EXPECT_EQ (sens->getTooltip(), vlk::hw::stationTip ("breathSens", true));
    // HP keeps its ordinary tip, which shows that the frame changes the breath cell alone and does
    // not pass the legacy flag to its neighbour.
    EXPECT_EQ (screen.getSoftCells()[0]->getTooltip(), vlk::hw::stationTip ("inHpOn", false));
    screen.selectStation (IN);
    EXPECT_EQ (screen.getSoftCells()[4]->getTooltip(), vlk::hw::stationTip ("breathSens", true));
}
