// The render tool's snapshots: the editor in a window on the X display at the size a host offers,
// its plate measured on the written PNG against the plate's own painting, the view carried by
// the saved state, and the tool's errors.
#include "editor/CanvasLayout.h"
#include "editor/PanelPalette.h"
#include "plugin/ProcessorFixture.h"
#include "shared/toolkit/Palette.h"
#include "support/ChildRun.h"
#include "ui/MenuWindows.h"
#include "ui/Pixels.h"
#include "ui/PlatePictures.h"

#include <gtest/gtest.h>

namespace
{
using vlk::test::Run;

Run runTool (const juce::StringArray& args, const juce::StringArray& environment = {})
{
    return vlk::test::runProgram (VLK_RENDER_TOOL, args, environment);
}

class Snapshot : public ::testing::Test
{
protected:
    juce::TemporaryFile inFile { ".wav" }, outFile { ".wav" }, state { ".state" };

    void SetUp() override
    {
        ASSERT_TRUE (vlk::test::writeWav (inFile.getFile(), vlk::test::sungVowel ({}, 48000.0, 48000), 48000.0));
    }

    juce::StringArray files() const
    {
        return { inFile.getFile().getFullPathName(), outFile.getFile().getFullPathName() };
    }
};

struct SizeCase
{
    int width, height;     // the window the host offers
    int editorW, editorH;  // what the constrainer gives the editor there
    const char* scaleText; // as the tool prints it
    const char* textFloor;
};

void PrintTo (const SizeCase& c, std::ostream* out)
{
    *out << c.width << "x" << c.height;
}

class SnapshotSize : public Snapshot, public ::testing::WithParamInterface<SizeCase>
{
};
} // namespace

TEST_P (SnapshotSize, ThePlateAsItsPainterDrawsIt)
{
    const auto c = GetParam();
    const auto name = juce::String (c.width) + "x" + juce::String (c.height);
    // The host's window grows to hold an editor its offer was too small for.
    const int windowW = std::max (c.width, c.editorW), windowH = std::max (c.height, c.editorH);
    const auto png = vlk::test::pictureFile ("snapshot-" + name + ".png");
    auto args = files();
    args.addArray ({ "--snapshot", png.getFullPathName(), "--snapshot-size", name });
    const auto run = runTool (args);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto expected = "snapshot: editor " + juce::String (c.editorW) + "x" + juce::String (c.editorH) + " in a " +
                          juce::String (windowW) + "x" + juce::String (windowH) + " window, canvas scale " +
                          c.scaleText + ", text floor " + c.textFloor + ", PLAY view";
    EXPECT_TRUE (run.output.contains (expected)) << run.output;
    EXPECT_TRUE (run.output.contains ("wrote snapshot")) << run.output;

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getWidth(), windowW);
    ASSERT_EQ (image.getHeight(), windowH);

    // The plate as its painter draws the editor's layout at 48 kHz defaults: MIX, 600 samples.
    const float s = vlk::ui::canvasScale (c.editorW, c.editorH);
    auto scene = vlk::test::layoutScene();
    scene.editorWidth = (float) c.editorW;
    scene.mixMode = true;
    scene.latencySamples = 600;
    scene.sampleRate = 48000.0;
    ASSERT_EQ (vlk::hw::latencyReadout (true, 600, 48000.0), "MIX  12.5 MS");
    const auto painted = vlk::test::paintPlate (scene, s, { c.editorW, c.editorH });
    auto same = [&] (const char* what, juce::Rectangle<float> canvasArea)
    {
        EXPECT_LE (vlk::test::largestDifference (image, painted, vlk::test::pixelsOf (canvasArea, s)), 2)
            << name << " " << what;
    };
    same ("latency readout", { 1040.0f, 9.0f, 88.0f, 30.0f });
    same ("product name", { 52.0f, 9.0f, 220.0f, 30.0f });
    same ("maker and model lines", { 148.0f, 694.0f, 988.0f, 20.0f });
    same ("left rail", { 0.0f, 0.0f, 26.0f, 690.0f });
    same ("right rail", { 1154.0f, 0.0f, 26.0f, 690.0f });
    for (const auto& screw : { juce::Point<float> (59.288f, 535.78f), juce::Point<float> (59.288f, 663.22f),
                               juce::Point<float> (1120.712f, 535.78f), juce::Point<float> (1120.712f, 663.22f) })
    {
        // The dock's plate reaches just under the right screws' left rims.
        auto area = juce::Rectangle<float> (16.0f, 16.0f).withCentre (screw);
        const auto dock = vlk::ui::canvasLayout().dock.toFloat();
        if (area.intersects (dock))
            area.setLeft (dock.getRight() + 1.0f);
        same ("screw", area);
    }

    // Under the knobs: each label and the three major ticks of each scale, as bright as drawn.
    const float deck = vlk::test::luma (vlk::hw::plateDeck);
    for (const auto& slot : vlk::ui::canvasLayout().deckSlots)
    {
        const auto label =
            vlk::test::pixelsOf ({ slot.getX() - 10.0f, slot.getBottom() - 11.0f, slot.getWidth() + 20.0f, 13.0f }, s);
        EXPECT_NEAR (vlk::test::brightest (image, label), vlk::test::brightest (painted, label), 3.0f) << name;
        EXPECT_GT (vlk::test::brightest (image, label), deck + 40.0f) << name;
        const auto centre = slot.toFloat().getCentre();
        for (const float degrees : { -135.0f, 0.0f, 135.0f })
        {
            const float a = juce::degreesToRadians (degrees);
            const auto tick = vlk::test::pixelsOf (
                juce::Rectangle<float> (3.0f, 3.0f)
                    .withCentre (centre + juce::Point<float> (std::sin (a), -std::cos (a)) * 47.0f),
                s);
            EXPECT_GT (vlk::test::brightest (image, tick), deck + 30.0f) << name << " tick at " << degrees;
        }
    }

    // The screen's dark glass fills its rectangle to the corners, inside the bezel.
    auto px = [&] (float x, float y) { return image.getPixelAt ((int) (x * s), (int) (y * s)); };
    const auto screen = vlk::ui::canvasLayout().screen.toFloat().reduced (2.0f);
    for (const auto corner : { screen.getTopLeft(), screen.getTopRight(), screen.getBottomLeft(),
                               screen.getBottomRight(), juce::Point<float> (590.0f, 66.0f) })
    {
        EXPECT_TRUE (vlk::test::near (px (corner.x, corner.y), vlk::hw::screenGlass, 4)) << name << " screen";
    }

    // Nothing beyond the editor.
    if (windowW > c.editorW)
    {
        EXPECT_EQ (image.getPixelAt ((c.editorW + windowW) / 2, windowH / 2).getAlpha(), 0) << name;
    }
}

INSTANTIATE_TEST_SUITE_P (HostWindows, SnapshotSize,
                          ::testing::Values (SizeCase { 1000, 610, 1000, 610, "0.847", "11.21" },
                                             SizeCase { 1180, 720, 1180, 720, "1.000", "9.50" },
                                             SizeCase { 1770, 1080, 1770, 1080, "1.500", "9.50" },
                                             SizeCase { 1400, 720, 1180, 720, "1.000", "9.50" },
                                             SizeCase { 800, 400, 1000, 610, "0.847", "11.21" }),
                          [] (const ::testing::TestParamInfo<SizeCase>& test)
                          { return std::to_string (test.param.width) + "x" + std::to_string (test.param.height); });

TEST_F (Snapshot, TheSavedStateCarriesTheView)
{
    auto save = files();
    save.addArray ({ "--view", "play", "--view", "design", "--save-state", state.getFile().getFullPathName() });
    const auto saved = runTool (save);
    ASSERT_EQ (saved.exitCode, 0) << saved.output;
    EXPECT_TRUE (saved.output.contains ("view: PLAY\nview: DESIGN\n")) << saved.output;

    const auto png = vlk::test::pictureFile ("snapshot-design.png");
    auto load = files();
    load.addArray ({ "--load-state", state.getFile().getFullPathName(), "--snapshot", png.getFullPathName() });
    const auto loaded = runTool (load);
    ASSERT_EQ (loaded.exitCode, 0) << loaded.output;
    EXPECT_TRUE (loaded.output.contains ("1180x720 window, canvas scale 1.000, text floor 9.50, DESIGN view"))
        << loaded.output;

    // Without a state the window opens in PLAY; a later --view acts after the load.
    auto fresh = files();
    fresh.addArray ({ "--snapshot", png.getFullPathName() });
    EXPECT_TRUE (runTool (fresh).output.contains ("PLAY view"));
    load.addArray ({ "--view", "play" });
    EXPECT_TRUE (runTool (load).output.contains ("PLAY view"));
}

// The header after a factory preset, read off the written PNG: the PRESETS plate names the
// preset, fitted between its margins, BYPASS set from the host is lit, and a preset's own
// target is titled PRESET TARGET on the reference card.
TEST_F (Snapshot, TheHeaderNamesThePresetAndShowsBypass)
{
    // First and last canvas columns of an area holding a pixel brighter than `threshold`.
    auto inkColumns = [] (const juce::Image& image, juce::Rectangle<int> area, float threshold)
    {
        int first = -1, last = -1;
        for (int x = area.getX(); x < area.getRight(); ++x)
            for (int y = area.getY(); y < area.getBottom(); ++y)
                if (vlk::test::luma (image.getPixelAt (x, y)) > threshold)
                {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
        return juce::Range<int> (first, last);
    };

    struct Case
    {
        const char* picture;
        juce::StringArray actions;
        bool bypassLit;
        int inkAtLeast; // the label's width on the plate
        bool card;      // the reference card, titled PRESET TARGET
    };
    const Case cases[] = {
        { "snapshot-header-rider-bypass.png",
          { "--preset", "Learn 12 The Rider", "--set", "bypass=1" },
          true,
          80,
          false },
        { "snapshot-header-glass-lead.png", { "--preset", "Glass Lead" }, false, 40, true },
    };
    const auto plate = vlk::ui::canvasLayout().presetsButton;
    const auto bypass = vlk::ui::canvasLayout().bypassButton;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.picture);
        const auto png = vlk::test::pictureFile (c.picture);
        auto args = files();
        args.addArray (c.actions);
        args.addArray ({ "--snapshot", png.getFullPathName() });
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 1180, 720));

        const auto label = inkColumns (image, plate.reduced (0, 6), 110.0f);
        EXPECT_GE (label.getStart(), plate.getX() + 6);
        EXPECT_LE (label.getEnd(), plate.getRight() - 6);
        EXPECT_GE (label.getLength(), c.inkAtLeast);
        EXPECT_NEAR (0.5f * (float) (label.getStart() + label.getEnd()), (float) plate.getCentreX(), 2.0f);

        EXPECT_EQ (vlk::test::warm (image.getPixelAt (bypass.getX() + 12, bypass.getY() + 11), 25), c.bypassLit);

        // The card's title row: "PRESET TARGET" ends well before a reference's longer title would.
        const auto title = inkColumns (image, { 708 + 10, 90 + 8, 340, 12 }, 70.0f); // left of the ruler
        if (c.card)
        {
            EXPECT_GT (title.getLength(), 50);
            EXPECT_LT (title.getEnd(), 708 + 120);
        }
        else
        {
            EXPECT_EQ (title.getStart(), -1) << "no card without a target";
        }
    }
}

// The shortcut sheet opened from the OPTIONS menu at the canvas size and at the smallest: the
// plate dimmed around a centred card 620 wide that stops at 80 % of the height (its list scrolls).
TEST_F (Snapshot, TheShortcutSheetOverTheWindow)
{
    const struct
    {
        int width, height;
        juce::Rectangle<int> card;
    } cases[] = { { 1180, 720, { 280, 72, 620, 576 } }, { 1000, 610, { 190, 61, 620, 488 } } };
    for (const auto& c : cases)
    {
        const auto name = juce::String (c.width) + "x" + juce::String (c.height);
        const auto png = vlk::test::pictureFile ("snapshot-shortcuts-" + name + ".png");
        auto args = files();
        args.addArray ({ "--snapshot", png.getFullPathName(), "--snapshot-size", name, "--shortcuts" });
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("shortcuts: sheet open with 24 rows")) << run.output;
        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid());

        // The rails, far from the card and its shadow, are the plate under black at 0x8C.
        const float s = vlk::ui::canvasScale (c.width, c.height);
        auto scene = vlk::test::layoutScene();
        scene.editorWidth = (float) c.width;
        auto dimmed = vlk::test::paintPlate (scene, s, { c.width, c.height });
        juce::Graphics (dimmed).fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x8C));
        for (const auto& rail : { juce::Rectangle<float> (0.0f, 0.0f, 26.0f, 690.0f),
                                  juce::Rectangle<float> (1154.0f, 0.0f, 26.0f, 690.0f) })
        {
            EXPECT_LE (vlk::test::largestDifference (image, dimmed, vlk::test::pixelsOf (rail, s)), 2) << name;
        }

        // The card: its glass body inside the edge (the gradient's middle at half height), the
        // title lit at its top left, the footer at its bottom left.
        const auto& card = c.card;
        const auto body = image.getPixelAt (card.getX() + 8, card.getCentreY());
        EXPECT_TRUE (
            vlk::test::near (body, juce::Colour (31, 33, 38).interpolatedWith (trelo4::glass::glassBg, 0.5f), 4))
            << name << " " << body.toDisplayString (true);
        EXPECT_LT (vlk::test::luma (image.getPixelAt (card.getX() - 30, card.getCentreY())), 16.0f)
            << name << ": dimmed beside the card";
        const float dim = vlk::test::luma (trelo4::glass::textDim);
        EXPECT_NEAR (vlk::test::brightest (image, { card.getX() + 22, card.getY() + 14, 160, 26 }), dim, 12.0f)
            << name << ": the title";
        EXPECT_GT (vlk::test::brightest (image, { card.getX() + 22, card.getBottom() - 26, 160, 14 }), 50.0f)
            << name << ": the footer";
        EXPECT_LT (vlk::test::brightest (image, { card.getRight() - 60, card.getY() + 4, 50, 8 }), 40.0f)
            << name << ": nothing drawn above the title";
    }
}

// Each header menu left open in the picture under its button, drawn in the editor's glass look:
// the first row highlighted in the copper accent, the rows below it on the chip, and nothing in
// the framework's default menu background.
TEST_F (Snapshot, TheHeaderMenusOpenInTheGlassLook)
{
    const auto accent = vlk::theme::light.withAlpha ((juce::uint8) 0xE6);
    const auto highlight = trelo4::glass::chip.overlaidWith (accent);
    const struct
    {
        const char *menu, *says;
        juce::Rectangle<int> button;
        int minimumWidth;
    } cases[] = {
        { "presets", "menu: PRESETS open with 16 items", vlk::ui::canvasLayout().presetsButton, 180 },
        { "options", "menu: OPTIONS open with 5 items", vlk::ui::canvasLayout().optionsButton, 160 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.menu);
        const auto png = vlk::test::pictureFile (juce::String ("snapshot-menu-") + c.menu + ".png");
        auto args = files();
        args.addArray ({ "--snapshot", png.getFullPathName(), "--menu", c.menu });
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;
        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid());

        // The highlighted row: where the accent over the chip is.
        juce::Rectangle<int> row;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (vlk::test::near (image.getPixelAt (x, y), highlight, 2))
                    row = row.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : row.getUnion ({ x, y, 1, 1 });
        EXPECT_GE (row.getWidth(), c.minimumWidth - 4) << row.toString();
        EXPECT_GE (row.getHeight(), 12) << row.toString();
        // Under the button, below the OPTIONS menu's section header.
        EXPECT_GE (row.getY(), c.button.getBottom()) << row.toString();
        EXPECT_LT (row.getY(), c.button.getBottom() + 40) << row.toString();

        const auto below = image.getClippedImage (row.withY (row.getBottom()).withHeight (3 * row.getHeight()));
        const auto shares = vlk::test::menuShares (below, trelo4::glass::chip, accent);
        EXPECT_GT (shares.chip, 0.5);
        EXPECT_EQ (shares.frameworkDefault, 0.0);
    }
}

TEST_F (Snapshot, ErrorsAreOneLineAndNonZero)
{
    const auto png = vlk::test::pictureFile ("snapshot-error.png").getFullPathName();
    struct Case
    {
        juce::StringArray args, environment;
        const char* says;
    };
    const Case cases[] = {
        { { "--snapshot", png }, { "DISPLAY=:4242" }, "needs an X display" },
        { { "--snapshot", png, "--snapshot-size", "12x" }, {}, "--snapshot-size expects" },
        { { "--snapshot", png, "--snapshot-size", "0x610" }, {}, "--snapshot-size expects" },
        { { "--snapshot", png, "--snapshot-size", "1000 x 610" }, {}, "--snapshot-size expects" },
        { { "--snapshot", png, "--snapshot-size", "99999x610" }, {}, "--snapshot-size expects" },
        { { "--snapshot-size", "1000x610" }, {}, "needs --snapshot" },
        { { "--snapshot", "picture.jpg" }, {}, "give a .png file" },
        { { "--view", "sideways" }, {}, "--view expects play or design" },
        { { "--view" }, {}, "--view needs a value" },
        { { "--snapshot", png, "--station", "9" }, {}, "--station expects 0 to 7 or a station name" },
        { { "--snapshot", png, "--station", "tuner" }, {}, "--station expects 0 to 7 or a station name" },
        { { "--station", "tune" }, {}, "--station needs --snapshot" },
        { { "--fold-card" }, {}, "--fold-card needs --snapshot" },
        { { "--shortcuts" }, {}, "--shortcuts needs --snapshot" },
        { { "--menu", "options" }, {}, "--menu needs --snapshot" },
        { { "--snapshot", png, "--menu", "file" }, {}, "--menu expects presets or options" },
    };
    for (const auto& c : cases)
    {
        auto args = files();
        args.addArray (c.args);
        const auto run = runTool (args, c.environment);
        EXPECT_EQ (run.exitCode, 1) << c.args.joinIntoString (" ");
        EXPECT_TRUE (run.output.startsWith ("render: ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;
    }

    // A card to fold shows only with a reference, known once the window is open: the render
    // is written, then the error is the last line.
    auto fold = files();
    fold.addArray ({ "--snapshot", png, "--fold-card" });
    const auto run = runTool (fold);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.trimEnd()
                     .fromLastOccurrenceOf ("\n", false, false)
                     .startsWith ("render: --fold-card: the screen shows no open reference card"))
        << run.output;
}

// IN cut in place after the render, before the snapshot plays it again (by the shim, at OUT's
// rename): OUT stands as written, a render of all IN held, while the snapshot is not written and
// the run ends saying that IN changed. Three seconds of IN: more than the one piece the tool
// keeps, so the replay reads the file again.
TEST_F (Snapshot, AnInputCutBeforeTheReplayEndsTheRunWithoutAPicture)
{
    if (vlk::test::kSanitized)
        GTEST_SKIP() << "the shim cannot be loaded into a sanitized tool";
    const auto in = inFile.getFile(), out = outFile.getFile();
    ASSERT_TRUE (vlk::test::writeWav (in, vlk::test::sungVowel ({}, 48000.0, 3 * 48000), 48000.0));
    const auto png = vlk::test::pictureFile ("snapshot-cut.png");
    png.deleteFile();
    auto args = files();
    args.addArray ({ "--snapshot", png.getFullPathName() });
    const auto run = runTool (args, { "LD_PRELOAD=" VLK_RENDER_SHIM, "VLK_SHIM_CUT_AT=rename",
                                      "VLK_SHIM_CUT=" + in.getFullPathName() + ":" + juce::String (in.getSize() / 2) });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("wrote " + out.getFullPathName() + "\n")) << run.output;
    EXPECT_EQ (run.output.trimEnd().fromLastOccurrenceOf ("\n", false, false),
               "render: input " + in.getFullPathName() +
                   " changed while it was read: it no longer holds the 144000 frames it held when opened");
    EXPECT_FALSE (png.exists());

    // The render of the whole take, as the tool writes it from the intact file.
    juce::MemoryBlock written, whole;
    ASSERT_TRUE (out.loadFileAsData (written));
    ASSERT_TRUE (vlk::test::writeWav (in, vlk::test::sungVowel ({}, 48000.0, 3 * 48000), 48000.0));
    ASSERT_EQ (runTool (files()).exitCode, 0);
    ASSERT_TRUE (out.loadFileAsData (whole));
    EXPECT_TRUE (written == whole);
}
