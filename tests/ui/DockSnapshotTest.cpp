// The reference dock in the render tool's snapshots: at the three host sizes with nothing loaded,
// after a reference file is matched and after a factory preset brings its own target. Read off
// the written PNGs: the jewel, the status line's ink and colour, the engraving and the knob's
// photograph. The pictures stay in the pictures folder for a look.
#include "editor/CanvasLayout.h"
#include "shared/toolkit/BrandFont.h"
#include "support/AudioFiles.h"
#include "support/ChildRun.h"
#include "ui/Pixels.h"
#include "ui/PlatePictures.h"

#include <gtest/gtest.h>

TEST (DockSnapshot, TheDockShowsWhatDrivesTheMatch)
{
    vlk::test::TempFolder folder;
    const auto demo = folder.path.getChildFile ("demo.wav");
    const auto reference = folder.path.getChildFile ("ref_vox.wav");
    const auto out = folder.path.getChildFile ("out.wav");
    for (const auto& file : { demo, reference })
    {
        const auto made = vlk::test::runProgram (VLK_DEMO_VOCAL, { file.getFullPathName() });
        ASSERT_EQ (made.exitCode, 0) << made.output;
    }

    struct Case
    {
        const char* picture;
        int width, height;
        juce::StringArray actions;
        const char* status;
        bool lit;     // the jewel
        bool matched; // the status in copper, a voice line under it
    };
    const Case cases[] = {
        { "snapshot-dock-1000x610.png", 1000, 610, {}, "DROP OR CLICK", false, false },
        { "snapshot-dock-1180x720.png", 1180, 720, {}, "DROP OR CLICK", false, false },
        { "snapshot-dock-1770x1080.png", 1770, 1080, {}, "DROP OR CLICK", false, false },
        { "snapshot-dock-reference.png",
          1180,
          720,
          { "--reference", reference.getFullPathName() },
          "ACAPELLA  MATCHED",
          true,
          true },
        { "snapshot-dock-glass-lead.png", 1180, 720, { "--preset", "Glass Lead" }, "PRESET TARGET", false, true },
    };
    const auto dock = vlk::ui::canvasLayout().dock.toFloat();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.picture);
        const auto png = vlk::test::pictureFile (c.picture);
        juce::StringArray args { demo.getFullPathName(), out.getFullPathName() };
        args.addArray (c.actions);
        args.addArray ({ "--snapshot", png.getFullPathName(), "--snapshot-size",
                         juce::String (c.width) + "x" + juce::String (c.height) });
        const auto run = vlk::test::runProgram (VLK_RENDER_TOOL, args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (c.width, c.height));
        const float s = vlk::ui::canvasScale (c.width, c.height);
        auto px = [&] (juce::Rectangle<float> canvasArea) { return vlk::test::pixelsOf (canvasArea, s); };

        // The jewel's middle: glowing copper when lit, a dark stone otherwise.
        const auto stone = image.getPixelAt (juce::roundToInt ((dock.getX() + 187.0f) * s),
                                             juce::roundToInt ((dock.getY() + 22.0f) * s));
        EXPECT_EQ (vlk::test::luma (stone) > 120.0f, c.lit) << stone.toDisplayString (true);
        EXPECT_TRUE (vlk::test::warm (stone, 25)) << stone.toDisplayString (true);

        // The status centred in the well above the MATCH value, as wide as its lettering, in
        // copper once something is matched and in the quiet brown before.
        const float t = 92.0f - 28.0f, v = c.matched ? 0.42f * t : 0.0f;
        const float middle = dock.getY() + 24.0f + 0.5f * (t - v);
        const auto ink = vlk::test::inkSpan (image, px ({ dock.getX() + 12.0f, middle - 5.0f, 124.0f, 10.0f }), 40.0f);
        const float width =
            trelo4::brandFont (9.0f, false).withExtraKerningFactor (0.1f).getStringWidthFloat (c.status);
        ASSERT_TRUE (ink.found());
        EXPECT_NEAR ((float) ink.width(), width * s, 2.5f * s + 1.0f);
        EXPECT_NEAR (ink.centre(), (dock.getX() + 74.0f) * s, 2.0f * s);
        EXPECT_EQ (vlk::test::warm (ink.brightest, 70), c.matched) << ink.brightest.toDisplayString (true);
        if (! c.matched)
        {
            // At most the quiet brown itself; small letters never quite reach it at 0.85.
            const auto& b = ink.brightest;
            EXPECT_TRUE (b.getRed() >= b.getGreen() && b.getGreen() >= b.getBlue() &&
                         vlk::test::luma (b) <= vlk::test::luma (juce::Colour (0xFF6E6355)) + 6.0f)
                << b.toDisplayString (true);
        }

        // The voice line under a match says no take was measured.
        const float voiceTop = middle + 0.5f * (t - v) - 4.0f;
        const auto voice = vlk::test::inkSpan (
            image, px ({ dock.getX() + 12.0f, voiceTop, 124.0f, dock.getY() + 90.0f - voiceTop }), 40.0f);
        EXPECT_EQ (voice.found(), c.matched);

        // "REFERENCE" cut into the plate, and the knob's photograph: dark rubber, bright metal
        // and the copper needle.
        EXPECT_GT (vlk::test::brightest (image, px ({ dock.getX() + 12.0f, dock.getY() + 4.0f, 60.0f, 14.0f })),
                   110.0f);
        const auto knob = px ({ dock.getX() + 158.0f, dock.getY() + 55.0f, 58.0f, 58.0f });
        EXPECT_GT (vlk::test::brightest (image, knob), 150.0f);
        int copper = 0;
        for (int y = knob.getY(); y < knob.getBottom(); ++y)
            for (int x = knob.getX(); x < knob.getRight(); ++x)
                copper += vlk::test::warm (image.getPixelAt (x, y), 70) ? 1 : 0;
        EXPECT_GT (copper, (int) (4.0f * s * s));
    }
}
