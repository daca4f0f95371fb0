// The update notice and its chip: what a cached answer shows before any request, when the notice
// asks the service, how the card opens and closes under real clicks, what Download hands to the
// desktop, how "Later" reaches every window of the process, and how chip and card look.
#include "shared/updates/UpdateNotice.h"
#include "editor/ComponentIds.h"
#include "editor/PanelPalette.h"
#include "editor/PluginEditor.h"
#include "editor/UpdateChip.h"
#include "plugin/PluginProcessor.h"
#include "plugin/ProcessorFixture.h"
#include "shared/toolkit/Palette.h"
#include "support/ChildRun.h"
#include "support/MessagePump.h"
#include "support/OpenerStub.h"
#include "support/SettingsHome.h"
#include "ui/ComponentLookup.h"
#include "ui/Pixels.h"
#include "ui/WidgetHarness.h"
#include "updates/LocalHttpServer.h"

#include <gtest/gtest.h>

namespace ids = vlk::ui::ids;
using EditorCanvas = VelkorAudioProcessorEditor::Content;

namespace
{
using ostrel::updates::UpdateNotice;
using vlk::test::LocalHttpServer;
using Reply = LocalHttpServer::Reply;
using widgets::click;

// Text for the Download cases only. Their canvases stay off the screen, so the notice does not
// poll this address.
const juce::String kSite = "https://updates.ostrel.example";

// Milliseconds since the epoch as decimal text, the form the tests store under checkedAt. A check
// time of now makes the cached answer fresh, so no request is due.
juce::String now()
{
    return juce::String (juce::Time::currentTimeMillis());
}

// A stand-in for the editor's canvas: the plate, a control that counts the presses it gets, the
// notice over all of it and the chip above the notice, where the editor puts them.
struct Canvas : juce::Component
{
    struct Probe : juce::Component
    {
        int presses = 0;
        void mouseDown (const juce::MouseEvent&) override { ++presses; }
    };

    // "Vlk1" is the middle part of the settings keys the tests seed, such as updates.Vlk1.latest,
    // and 1.2.2 is the running version that the cached one is compared with.
    explicit Canvas (const juce::String& endpoint)
        : notice (vlk::theme::lightDim, { "Vlk1", "1.2.2", endpoint, "Velkor Rivud Dezer" })
    {
        // The card positions and pixel coordinates in the tests below are worked out for this
        // size.
        setSize (1180, 720);
        // Children added later lie in front, so the notice sits between the probe and the chip and
        // gets a click on the probe's area first.
        addAndMakeVisible (probe);
        probe.setBounds (100, 100, 200, 100);
        addAndMakeVisible (notice);
        notice.setBounds (getLocalBounds());
        chip.onClick = [this] { notice.openCard(); };
        // The chip reads the notice's own checker, so it must be set before refresh. Refresh
        // decides whether the chip is visible, and addChildComponent keeps that decision where
        // addAndMakeVisible would override it.
        chip.setChecker (notice.getChecker());
        chip.refresh();
        addChildComponent (chip);
        chip.setBounds (44, 694, 92, 20);
    }

    // The window is taken down while the notice and chip are still alive, since members are
    // destroyed only after this body.
    ~Canvas() override
    {
        if (isOnDesktop())
            removeFromDesktop();
    }

    void paint (juce::Graphics& g) override { g.fillAll (vlk::hw::plate); }

    // On the X display, so the notice is showing and polls.
    void putOnScreen()
    {
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
        // A new window may take a while to show, so messages are pumped until it does. A failed
        // ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE (vlk::test::pumpUntil ([this] { return notice.isShowing(); }, 5000));
    }

    // The notice starts at the canvas's origin, so these bounds also serve as canvas coordinates
    // for clicks and pixels.
    juce::Rectangle<int> card() { return notice.getCard().getBounds(); }

    Probe probe;
    // Declared before the chip and so destroyed after it: the chip's onClick calls into the
    // notice.
    UpdateNotice notice;
    vlk::ui::UpdateChip chip;
};

class UpdateNoticeTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    vlk::test::TemporarySettingsHome home;
    // Unset for the whole test, so a value in the developer's own environment cannot switch the
    // checks off. A case can set it again for its own scope.
    vlk::test::ScopedEnv checksOn { "OSTREL_NO_UPDATE_CHECK", std::nullopt };
    vlk::test::ScopedNoProxy direct;
    // Whatever the path, the server answers that 1.3.0 is the latest, which is newer than the
    // canvas's 1.2.2. It also counts requests, which is how the tests see whether a check was
    // made.
    LocalHttpServer server { [] (const auto&) { return Reply::json (R"({"latest":"1.3.0"})"); } };

    juce::String endpoint() const { return server.url ("/api/updates"); }
};
} // namespace

TEST (UpdateCardGeometry, FollowsTheHostAndCentresTheCard)
{
    // The expected width is the host's less 80, held between 320 and 460: 539 gives 459, and 399
    // gives 320 rather than 319. The height is the host's less 24, at least 320 and at most 478
    // with an update or 400 without: 400 gives 376. The card is centred, so 1180 wide puts it at
    // (1180 - 460) / 2 = 360, and an odd remainder rounds down, as 79 / 2 = 39 does.
    const struct
    {
        int w, h;
        bool updateVisible;
        juce::Rectangle<int> expected;
    } cases[] = {
        { 1180, 720, true, { 360, 121, 460, 478 } }, { 1180, 720, false, { 360, 160, 460, 400 } },
        { 539, 720, true, { 40, 121, 459, 478 } },   { 400, 720, true, { 40, 121, 320, 478 } },
        { 399, 720, true, { 39, 121, 320, 478 } },   { 1180, 400, true, { 360, 12, 460, 376 } },
        { 1180, 345, false, { 360, 12, 460, 321 } }, { 1180, 344, true, { 360, 12, 460, 320 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdateNotice::cardBoundsIn ({ c.w, c.h }, c.updateVisible), c.expected)
            << c.w << "x" << c.h << (c.updateVisible ? " with" : " without") << " an update";
}

TEST_F (UpdateNoticeTest, ACachedAnswerIsShownAtOnceAndOnlyADueCheckAsks)
{
    // In optOut, nullopt leaves the variable unset and a value sets it for that case. The last
    // three cases have no checkedAt, so a check would be due, and only the variable, the setting
    // or the lack of an endpoint holds it back. The cached answer still shows in each.
    const struct
    {
        const char* what;
        std::vector<std::pair<const char*, juce::String>> settings;
        std::optional<std::string> optOut;
        bool useEndpoint, onScreen;
        const char* chipAtOnce;
        // Requests this case adds, not the server's total.
        int requests;
        const char* chipAfter; // after the answer, at the editor's next refresh
    } cases[] = {
        { "1.3.0 checked today",
          { { "updates.Vlk1.latest", "1.3.0" }, { "updates.Vlk1.checkedAt", now() } },
          std::nullopt,
          true,
          true,
          "UPDATE 1.3.0",
          0,
          "UPDATE 1.3.0" },
        { "1.2.2 is the running version",
          { { "updates.Vlk1.latest", "1.2.2" }, { "updates.Vlk1.checkedAt", now() } },
          std::nullopt,
          true,
          true,
          "",
          0,
          "" },
        { "1.3.0 dismissed",
          { { "updates.Vlk1.latest", "1.3.0" },
            { "updates.Vlk1.dismissed", "1.3.0" },
            { "updates.Vlk1.checkedAt", now() } },
          std::nullopt,
          true,
          true,
          "",
          0,
          "" },
        { "never checked: the first poll asks", {}, std::nullopt, true, true, "", 1, "UPDATE 1.3.0" },
        { "never checked, but not on screen", {}, std::nullopt, true, false, "", 0, "" },
        { "OSTREL_NO_UPDATE_CHECK empty",
          { { "updates.Vlk1.latest", "1.3.0" } },
          std::string(),
          true,
          true,
          "UPDATE 1.3.0",
          0,
          "UPDATE 1.3.0" },
        { "checkForUpdates off",
          { { "checkForUpdates", "0" }, { "updates.Vlk1.latest", "1.3.0" } },
          std::nullopt,
          true,
          true,
          "UPDATE 1.3.0",
          0,
          "UPDATE 1.3.0" },
        { "no endpoint",
          { { "updates.Vlk1.latest", "1.3.0" } },
          std::nullopt,
          false,
          true,
          "UPDATE 1.3.0",
          0,
          "UPDATE 1.3.0" },
    };
    // One server serves all the cases and its count never starts over, so each case is measured
    // against the total before it.
    int requestsSoFar = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Written before the canvas exists, because its constructor already refreshes the chip
        // from the cached answer.
        ASSERT_TRUE (home.write (c.settings));
        vlk::test::ScopedEnv optOut ("OSTREL_NO_UPDATE_CHECK", c.optOut);
        {
            Canvas canvas (c.useEndpoint ? endpoint() : juce::String());
            EXPECT_EQ (canvas.chip.getText(), c.chipAtOnce);
            EXPECT_EQ (canvas.chip.isVisible(), juce::String (c.chipAtOnce).isNotEmpty());
            EXPECT_EQ (server.requestCount(), requestsSoFar) << "nothing is asked before the first poll";

            if (c.onScreen)
                canvas.putOnScreen();
            const auto& checker = canvas.notice.getChecker();
            // The count rises when the request reaches the server, while the checker is still busy
            // with the reply, so both are needed. For a case with no requests this may hold at
            // once, and the longer pump below is what would catch an unwanted one.
            const auto answered = [&]
            { return server.requestCount() == requestsSoFar + c.requests && ! checker->isChecking(); };
            EXPECT_TRUE (vlk::test::pumpUntil (answered, 5000));
            // Two more polls of the notice's timer ask nothing; the answer's change message arrives.
            vlk::test::pumpFor (800);
            EXPECT_EQ (server.requestCount(), requestsSoFar + c.requests);
            // The canvas has no housekeeping timer as the editor does, so the refresh is done by
            // hand.
            canvas.chip.refresh();
            EXPECT_EQ (canvas.chip.getText(), c.chipAfter);
            EXPECT_EQ (canvas.notice.getCard().isUpdateVisible(), juce::String (c.chipAfter).isNotEmpty());
        }
        requestsSoFar = server.requestCount();
    }
}

// Needs a display: scripts/with-display.sh gives one.
TEST_F (UpdateNoticeTest, TheCardOpensFromTheChipAndClosesOnlyByCloseOrAClickOutside)
{
    ASSERT_TRUE (home.write ({ { "updates.Vlk1.latest", "1.3.0" }, { "updates.Vlk1.checkedAt", now() } }));
    Canvas canvas (endpoint());
    canvas.putOnScreen();
    auto& notice = canvas.notice;
    auto& card = notice.getCard();
    EXPECT_FALSE (card.isVisible());

    // Closed, the notice lets every click through to the panel.
    click (canvas, { 150.0f, 150.0f });
    // The point lies in the probe, which spans 100 to 300 across and 100 to 200 down, and left of
    // the card, which starts at x = 360. The same point later serves as a click outside the card.
    EXPECT_EQ (canvas.probe.presses, 1);

    // The chip's centre is at (90, 704). The click travels through the chip's onClick to openCard.
    click (canvas, canvas.chip.getBounds().getCentre().toFloat());
    ASSERT_TRUE (notice.isCardOpen());
    EXPECT_TRUE (card.isVisible());
    // The size with an update: 478 high, so the top is at (720 - 478) / 2 = 121.
    EXPECT_EQ (canvas.card(), juce::Rectangle<int> (360, 121, 460, 478));
    EXPECT_EQ (card.getState().latest, "1.3.0");
    EXPECT_EQ (card.getState().current, "1.2.2");
    EXPECT_EQ (card.downloadButton().getButtonText(), "Download 1.3.0");
    EXPECT_TRUE (card.downloadButton().isVisible());
    EXPECT_TRUE (card.laterButton().isVisible());
    EXPECT_EQ (card.closeButton().getBounds(), juce::Rectangle<int> (350, 22, 84, 26));
    EXPECT_EQ (card.downloadButton().getBounds(), juce::Rectangle<int> (26, 412, 199, 30));
    EXPECT_EQ (card.laterButton().getBounds(), juce::Rectangle<int> (235, 412, 110, 30));

    // Inside the card, even on its bare glass, nothing closes it.
    const auto c = canvas.card().toFloat();
    // The centre and two points 8 units in from opposite corners, at (368, 129) and (812, 591),
    // away from the buttons at the card's top right and lower left.
    for (const auto where : { c.getCentre(), c.getTopLeft() + juce::Point<float> (8.0f, 8.0f),
                              c.getBottomRight() - juce::Point<float> (8.0f, 8.0f) })
    {
        click (canvas, where);
        EXPECT_TRUE (notice.isCardOpen()) << where.toString();
    }

    // Open, the notice takes the click meant for the panel, and closes.
    click (canvas, { 150.0f, 150.0f });
    EXPECT_FALSE (notice.isCardOpen());
    EXPECT_FALSE (card.isVisible());
    // Still 1: the click that closes the card is used up and does not also press the control
    // beneath.
    EXPECT_EQ (canvas.probe.presses, 1);

    notice.openCard();
    // Button bounds are relative to the card, so the card's position is added: (360 + 392, 121 +
    // 35) is (752, 156) on the canvas.
    click (canvas, (c.getPosition() + card.closeButton().getBounds().getCentre().toFloat()));
    EXPECT_FALSE (notice.isCardOpen());
    click (canvas, { 150.0f, 150.0f });
    // Once closed, the notice lets clicks through again, so the count moves on.
    EXPECT_EQ (canvas.probe.presses, 2);
}

TEST_F (UpdateNoticeTest, DownloadHandsOnlyAnAcceptedPageToTheDesktopAsOneArgument)
{
    // The first case's page holds a touch command in shell syntax. If a shell ever expanded it, a
    // file would appear in this directory, and the last check counts its entries.
    const vlk::test::ScratchWorkingDirectory scratch;

    // With no page, or one the checker drops, the endpoint's path gives way to /downloads:
    // /api/updates on the site becomes /downloads on the same site. A page with a user name before
    // its host gets no such fallback, and nothing is opened.
    const struct
    {
        const char* what;
        juce::String endpoint;
        juce::String page;
        const char* opened; // nullptr: the desktop is not asked
    } cases[] = {
        { "the cached page, literally", kSite + "/api/updates", "https://x/$(touch$IFS.M)",
          "https://x/$(touch$IFS.M)" },
        { "no page: the endpoint site's downloads", kSite + "/api/updates", "",
          "https://updates.ostrel.example/downloads" },
        { "a page the checker refuses is dropped", kSite + "/api/updates", "javascript:alert(1)",
          "https://updates.ostrel.example/downloads" },
        { "a page naming a user is not opened", kSite + "/api/updates", "https://ostrel.example@evil.example/",
          nullptr },
        { "no page and no endpoint", "", "", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (home.write ({ { "updates.Vlk1.latest", "1.3.0" },
                                   { "updates.Vlk1.page", c.page },
                                   { "updates.Vlk1.checkedAt", now() } }));
        // In place before the click, so the request to open a page reaches the stub, which records
        // its arguments.
        vlk::test::OpenerStub stub ("0");
        Canvas canvas (c.endpoint);
        canvas.notice.openCard();
        auto& download = canvas.notice.getCard().downloadButton();
        ASSERT_TRUE (download.isVisible());
        // JUCE posts this click as a message, so nothing happens until the pump on the next line.
        download.triggerClick();
        vlk::test::pumpFor (50);
        if (c.opened != nullptr)
        {
            // Exactly one element: the address must arrive whole, neither split nor quoted nor
            // expanded.
            EXPECT_EQ (stub.waitForArguments(), std::vector<std::string> { c.opened });
        }
        else
        {
            // A call that should not come cannot be waited for, so an opener started by mistake
            // gets half a second to show itself.
            juce::Thread::sleep (500);
            EXPECT_FALSE (stub.called());
        }
        EXPECT_TRUE (canvas.notice.isCardOpen()) << "the card stays open";
    }

    EXPECT_EQ (scratch.entries(), 0) << "a shell ran the page";
}

TEST_F (UpdateNoticeTest, LaterHidesTheUpdateInEveryEditorAndAfterReopening)
{
    ASSERT_TRUE (home.write ({ { "updates.Vlk1.latest", "1.3.0" }, { "updates.Vlk1.checkedAt", now() } }));
    // Both processors outlive the inner block, because the first is used again for the reopened
    // editor.
    VelkorAudioProcessor first, second;
    {
        VelkorAudioProcessorEditor a (first), b (second);
        auto* chipA = vlk::test::findById<vlk::ui::UpdateChip> (a, ids::kUpdateChip);
        auto* chipB = vlk::test::findById<vlk::ui::UpdateChip> (b, ids::kUpdateChip);
        auto* noticeA = vlk::test::findById<UpdateNotice> (a, ids::kUpdateNotice);
        // Checked together before use, since each lookup gives a null pointer when nothing matches
        // and the lines below dereference all three.
        ASSERT_TRUE (chipA != nullptr && chipB != nullptr && noticeA != nullptr);

        EXPECT_EQ (chipA->getBounds(), juce::Rectangle<int> (44, 694, 92, 20));
        EXPECT_EQ (noticeA->getBounds(), juce::Rectangle<int> (0, 0, 1180, 720));
        auto& canvasA = vlk::test::byId<EditorCanvas> (a, ids::kCanvas);
        // A higher child index is nearer the front.
        EXPECT_GT (canvasA.getIndexOfChildComponent (chipA), canvasA.getIndexOfChildComponent (noticeA))
            << "the chip lies above the notice";
        EXPECT_EQ (chipA->accent, vlk::theme::lightDim);
        for (auto* chip : { chipA, chipB })
        {
            EXPECT_EQ (chip->getText(), "UPDATE 1.3.0");
            EXPECT_TRUE (chip->isVisible());
        }

        // These editors are not on the desktop, so the callback is run directly instead of through
        // a mouse click.
        chipA->onClick();
        ASSERT_TRUE (noticeA->isCardOpen());
        auto& card = noticeA->getCard();
        card.laterButton().triggerClick();
        // The button's click arrives as a message, so the dismissal is seen only after pumping.
        ASSERT_TRUE (vlk::test::pumpUntil ([&] { return ! card.isUpdateVisible(); }, 2000));
        // The version itself is stored, not a flag, under the key that the dismissed case above
        // seeds.
        EXPECT_EQ (home.onDisk ("updates.Vlk1.dismissed"), "1.3.0");
        EXPECT_TRUE (noticeA->isCardOpen()) << "dismissing does not close the card";
        EXPECT_FALSE (card.downloadButton().isVisible());
        EXPECT_FALSE (card.laterButton().isVisible());
        // Without the update part the card is 400 high and is centred again: (720 - 400) / 2 =
        // 160.
        EXPECT_EQ (card.getBounds(), juce::Rectangle<int> (360, 160, 460, 400));

        // One tick of each editor's 333 ms housekeeping hides both chips.
        EXPECT_EQ (b.getTimerInterval(), 333);
        // Called by hand instead of waiting for the timers. The second editor ticks first, so its
        // chip must learn of a dismissal made in the other one without that editor's help.
        b.timerCallback();
        a.timerCallback();
        EXPECT_FALSE (chipA->isVisible());
        EXPECT_FALSE (chipB->isVisible());
        EXPECT_EQ (chipB->getText(), "");
    }

    // A new editor on the same processor must hide the chip from the start, with no timer tick run
    // here.
    VelkorAudioProcessorEditor reopened (first);
    auto* chip = vlk::test::findById<vlk::ui::UpdateChip> (reopened, ids::kUpdateChip);
    ASSERT_NE (chip, nullptr);
    EXPECT_FALSE (chip->isVisible());
}

// In the editor, the open card's dimming covers the whole panel, the chip included: the chip
// is drawn dimmed, and a click on it is a click outside the card, which closes it.
TEST_F (UpdateNoticeTest, TheDimmingCoversTheChipAndTakesItsClick)
{
    ASSERT_TRUE (home.write ({ { "updates.Vlk1.latest", "1.3.0" }, { "updates.Vlk1.checkedAt", now() } }));
    VelkorAudioProcessor processor;
    VelkorAudioProcessorEditor editor (processor);
    editor.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor.setVisible (true);
    // The clicks below need an editor that is really showing.
    ASSERT_TRUE (vlk::test::pumpUntil ([&] { return editor.isShowing(); }, 5000));
    auto* chip = vlk::test::findById<vlk::ui::UpdateChip> (editor, ids::kUpdateChip);
    auto* notice = vlk::test::findById<UpdateNotice> (editor, ids::kUpdateNotice);
    ASSERT_TRUE (chip != nullptr && notice != nullptr && chip->isVisible());

    // The inset leaves 80 by 12 of the chip's 92 by 20, so the rim does not count as lettering.
    // The chip's bounds serve as editor coordinates, which holds while the canvas sits unscaled at
    // the editor's origin.
    const auto area = chip->getBounds().reduced (6, 4);
    // Takes a new snapshot at each call. The picture starts at the area's corner, so the rectangle
    // searched is moved to the origin.
    auto lettering = [&]
    { return vlk::test::brightest (editor.createComponentSnapshot (area, true, 1.0f), area.withZeroOrigin()); };
    EXPECT_GT (lettering(), 200.0f);

    int clicks = 0;
    // This replaces the editor's own handler, so it has to open the card itself as well as count.
    chip->onClick = [&clicks, notice]
    {
        ++clicks;
        notice->openCard();
    };
    const auto at = chip->getBounds().getCentre().toFloat();
    click (editor, at);
    ASSERT_TRUE (notice->isCardOpen());
    EXPECT_EQ (clicks, 1);
    // The veil is black at alpha 0x8C, or 140 of 255, so even pure white beneath it falls to about
    // 115, under this limit.
    EXPECT_LT (lettering(), 120.0f) << "the chip under the dimming";

    click (editor, at);
    EXPECT_FALSE (notice->isCardOpen()) << "the click on the dimmed chip closes the card";
    // The chip's handler did not run, so it was the notice that closed the card. Had the chip
    // taken the click, the count would be 2.
    EXPECT_EQ (clicks, 1) << "and does not reach the chip";
    click (editor, at);
    EXPECT_TRUE (notice->isCardOpen()) << "the card closed, the chip takes clicks again";
    EXPECT_EQ (clicks, 2);
    editor.removeFromDesktop();
}

TEST_F (UpdateNoticeTest, TheChipRunsItsClickFromTheMouseAndFromReturnOrSpace)
{
    ASSERT_TRUE (home.write ({ { "updates.Vlk1.latest", "1.3.0" }, { "updates.Vlk1.checkedAt", now() } }));
    Canvas canvas (endpoint());
    auto& chip = canvas.chip;
    int clicks = 0;
    chip.onClick = [&clicks] { ++clicks; };

    using widgets::leftButton;
    // Positions are in the chip's own coordinates, 92 by 20, so (40, 10) is inside and the release
    // at (140, 10) further down is past the right edge.
    chip.mouseDown (widgets::mouseAt (chip, { 40.0f, 10.0f }, leftButton));
    chip.mouseUp (widgets::mouseAt (chip, { 40.0f, 10.0f }, {}));
    EXPECT_EQ (clicks, 1);
    chip.mouseDown (widgets::mouseAt (chip, { 40.0f, 10.0f }, leftButton));
    chip.mouseUp (widgets::mouseAt (chip, { 140.0f, 10.0f }, {}));
    EXPECT_EQ (clicks, 1) << "released away from the chip";

    // Return and Space count only without modifiers.
    const struct
    {
        juce::KeyPress key;
        bool runs;
    } keys[] = {
        { juce::KeyPress (juce::KeyPress::returnKey), true },
        { juce::KeyPress (juce::KeyPress::spaceKey), true },
        { juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::ctrlModifier, 0), false },
        { juce::KeyPress ('u'), false },
    };
    for (const auto& k : keys)
    {
        const int before = clicks;
        // The result matters as well as the click: JUCE offers a key to the parent components when
        // keyPressed returns false, so a key the chip does not use must not be claimed.
        EXPECT_EQ (chip.keyPressed (k.key), k.runs) << k.key.getTextDescription();
        EXPECT_EQ (clicks - before, k.runs ? 1 : 0) << k.key.getTextDescription();
    }
}

TEST_F (UpdateNoticeTest, TheChipIsAGlassPlateWithACentredDotAndTurnsToTheAccentUnderTheMouse)
{
    ASSERT_TRUE (home.write ({ { "updates.Vlk1.latest", "1.3.0" }, { "updates.Vlk1.checkedAt", now() } }));
    Canvas canvas (endpoint());
    auto& chip = canvas.chip;
    // With 8 units around it the chip starts at (8, 8) in the picture. That is why the coordinates
    // below are written as 8 plus a place in the chip.
    const auto area = chip.getBounds().expanded (8);
    auto picture = [&] { return canvas.createComponentSnapshot (area, true, 1.0f); };
    vlk::test::writePng (canvas.createComponentSnapshot (area, true, 4.0f), vlk::test::pictureFile ("update-chip.png"));

    // At rest: the dot is the only warm mark, left of the light lettering; the pair is centred.
    const auto rest = picture();
    // -1 means no such pixel was found, and the check after the loop stops the test in that case.
    int firstWarm = -1, lastBright = -1, warmPixels = 0;
    for (int y = 8; y < 28; ++y)
        for (int x = 8; x < 100; ++x)
        {
            const auto c = rest.getPixelAt (x, y);
            if (vlk::test::warm (c, 30))
            {
                ++warmPixels;
                firstWarm = firstWarm < 0 ? x : std::min (firstWarm, x);
            }
            if (vlk::test::luma (c) > 200.0f)
                lastBright = std::max (lastBright, x);
        }
    ASSERT_GE (firstWarm, 8);
    // Four by four pixels at most. More warm pixels would mean the accent shows elsewhere at rest.
    EXPECT_LE (warmPixels, 16) << "a 4 px dot";
    EXPECT_GT (lastBright, firstWarm + 40);
    // The left gap is firstWarm - 8 and the right gap is 91 - (lastBright - 8). Equal gaps make
    // the two offsets add up to 91: 10 and 81 leave 10 on each side. A tolerance of 4 on the sum
    // lets the pair sit 2 pixels off centre.
    EXPECT_NEAR ((firstWarm - 8) + (lastBright - 8), 92 - 1, 4) << "dot and text centred together";
    // Row 18 is 8 + 10, the middle of the chip's 20 rows.
    EXPECT_TRUE (vlk::test::warm (rest.getPixelAt (firstWarm + 1, 18), 30)) << "the dot on the middle line";

    // Under the mouse: an accent pill with dark lettering; pressed, its top is darker.
    chip.mouseEnter (widgets::mouseAt (chip, { 40.0f, 10.0f }, {}));
    const auto hover = picture();
    vlk::test::writePng (canvas.createComponentSnapshot (area, true, 4.0f),
                         vlk::test::pictureFile ("update-chip-hovered.png"));
    // A point near the left end and below the middle line, where the chip at rest has no accent,
    // as the dot lies higher.
    EXPECT_TRUE (vlk::test::warm (hover.getPixelAt (8 + 6, 8 + 14), 40));
    float darkest = 255.0f;
    for (int x = 30; x < 70; ++x)
        darkest = std::min (darkest, vlk::test::luma (hover.getPixelAt (8 + x, 8 + 10)));
    EXPECT_LT (darkest, 60.0f) << "dark text on the pill";
    // The light lettering must be gone, not just joined by dark pixels, so the same stretch may
    // hold nothing near white.
    EXPECT_LT (vlk::test::brightest (hover, { 8 + 30, 8 + 6, 40, 8 }), 235.0f);

    chip.mouseDown (widgets::mouseAt (chip, { 40.0f, 10.0f }, widgets::leftButton));
    const auto down = picture();
    // The same pixel near the top, 6 in and 4 down, is compared between the hovered and pressed
    // pictures, so no fixed colour is assumed.
    EXPECT_LT (vlk::test::luma (down.getPixelAt (8 + 6, 8 + 4)), vlk::test::luma (hover.getPixelAt (8 + 6, 8 + 4)));
}

TEST_F (UpdateNoticeTest, TheOpenCardIsACrispGlassPanelOverTheDimmedPlate)
{
    ASSERT_TRUE (home.write ({ { "updates.Vlk1.latest", "1.3.0" },
                               { "updates.Vlk1.page", "https://ostrel.example/velkor/1.3.0" },
                               { "updates.Vlk1.checkedAt", "1700000000000" } }));
    Canvas canvas (endpoint());
    canvas.notice.openCard();
    // At scale 1 a pixel is a unit, so the card's bounds (360, 121, 460, 478) can be used directly
    // as pixel positions.
    const auto image = canvas.createComponentSnapshot (canvas.getLocalBounds(), true, 1.0f);
    vlk::test::writePng (image, vlk::test::pictureFile ("update-card.png"));
    vlk::test::writePng (canvas.createComponentSnapshot (canvas.getLocalBounds(), true, 2.0f),
                         vlk::test::pictureFile ("update-card@2x.png"));

    namespace glass = trelo4::glass;
    // The expected colour is mixed the way the dimming is drawn, black at 140 of 255 over the
    // plate. The point at (20, 20) is far from the card and its glow.
    const auto veil = vlk::hw::plate.overlaidWith (juce::Colour (0x8C000000));
    EXPECT_TRUE (vlk::test::near (image.getPixelAt (20, 20), veil, 2));
    // The body starts at x = 360, so this pixel is in the glow: the accent at alpha 0x1A, about a
    // tenth, over the dimmed plate.
    EXPECT_TRUE (vlk::test::near (image.getPixelAt (358, 360),
                                  veil.overlaidWith (vlk::theme::lightDim.withAlpha ((juce::uint8) 0x1A)), 2))
        << "the glow, 2 px out";

    // One-pixel outline on whole pixels around the body, the body's glass right inside it.
    for (const auto& [x, y] :
         { std::pair (360, 360), std::pair (819, 360), std::pair (590, 121), std::pair (590, 598) })
        EXPECT_TRUE (vlk::test::near (image.getPixelAt (x, y), glass::line, 2)) << x << "," << y;
    // Each point is one pixel further in than its partner above. The last column is 360 + 460 - 1
    // = 819 and the last row 121 + 478 - 1 = 598, so 818 and 597 are already glass. A blurred or
    // doubled outline would fail here.
    for (const auto& [x, y] :
         { std::pair (361, 360), std::pair (818, 360), std::pair (590, 122), std::pair (590, 597) })
        EXPECT_TRUE (vlk::test::near (image.getPixelAt (x, y), glass::glassBg, 1)) << x << "," << y;

    // The title, the heading in the accent and the sentence in light text.
    EXPECT_GT (vlk::test::brightest (image, { 386, 143, 200, 26 }), 200.0f);
    // Counts accent pixels in the heading's strip, which starts 26 units into the card, level with
    // the Download button. A count is used because letters cover only part of the strip.
    int warmInHeading = 0;
    for (int y = 495; y < 509; ++y)
        for (int x = 386; x < 526; ++x)
            warmInHeading += vlk::test::warm (image.getPixelAt (x, y), 40) ? 1 : 0;
    EXPECT_GT (warmInHeading, 40);
    EXPECT_GT (vlk::test::brightest (image, { 386, 509, 300, 18 }), 200.0f);

    // Dismissed, the card keeps its place in the middle, shorter, with no accent left in it.
    canvas.notice.getCard().laterButton().triggerClick();
    // The click is posted, so the next picture must wait until the card has dropped its update
    // part.
    ASSERT_TRUE (vlk::test::pumpUntil ([&] { return ! canvas.notice.getCard().isUpdateVisible(); }, 2000));
    const auto later = canvas.createComponentSnapshot (canvas.getLocalBounds(), true, 1.0f);
    vlk::test::writePng (later, vlk::test::pictureFile ("update-card-dismissed.png"));
    // The shorter card spans rows 160 to 160 + 400 - 1 = 559, so its outline must lie on exactly
    // these two.
    EXPECT_TRUE (vlk::test::near (later.getPixelAt (590, 160), glass::line, 2));
    EXPECT_TRUE (vlk::test::near (later.getPixelAt (590, 559), glass::line, 2));
    int warm = 0;
    // The scan stays two pixels inside the card's edges, so neither the outline nor the glow
    // around it is counted.
    for (int y = 162; y < 558; ++y)
        for (int x = 362; x < 818; ++x)
            warm += vlk::test::warm (later.getPixelAt (x, y), 40) ? 1 : 0;
    EXPECT_EQ (warm, 0);
}

TEST_F (UpdateNoticeTest, TheRenderToolsSnapshotShowsTheChipOfACachedUpdate)
{
    // Temporary names for the tool's input and output. The files are deleted when these objects
    // go.
    juce::TemporaryFile in (".wav"), out (".wav");
    // 24000 samples at 48000 a second is half a second of sound.
    ASSERT_TRUE (vlk::test::writeWav (in.getFile(), vlk::test::sungVowel ({}, 48000.0, 24000), 48000.0));
    ASSERT_TRUE (home.write ({ { "updates.Vlk1.latest", "1.3.0" }, { "updates.Vlk1.checkedAt", now() } }));

    // The same inset as in the dimming test, here taken from the layout because the editor runs in
    // another process and cannot be asked.
    const auto chipArea = vlk::ui::canvasLayout().updateChip.reduced (6, 4);
    for (const bool cached : { true, false })
    {
        if (! cached)
        {
            // The second run must leave the same area dark. Without it, a bright background could
            // pass for lettering.
            ASSERT_TRUE (home.write ({ { "updates.Vlk1.latest", "1.2.2" } }));
        }
        const auto png = vlk::test::pictureFile (cached ? "snapshot-update-chip.png" : "snapshot-no-update.png");
        // XDG_CONFIG_HOME points the child process at the settings written above. The update
        // variable is set for it too, which stops requests but not the showing of a cached answer.
        const auto run = vlk::test::runProgram (
            VLK_RENDER_TOOL,
            { in.getFile().getFullPathName(), out.getFile().getFullPathName(), "--snapshot", png.getFullPathName() },
            { "XDG_CONFIG_HOME=" + home.configFolder().getFullPathName(), "OSTREL_NO_UPDATE_CHECK=" });
        // On failure the tool's own output is printed, and the picture is not read.
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid());
        const float brightest = vlk::test::brightest (image, chipArea);
        // One check for both runs: bright lettering must be there with the cached update and
        // missing without it.
        EXPECT_EQ (brightest > 200.0f, cached) << "the chip's lettering: " << brightest;
    }
}
