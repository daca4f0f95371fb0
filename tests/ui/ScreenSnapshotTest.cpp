// The screen in the render tool's snapshots at 1180 x 720: the demo vocal with a learned take
// and a reference, in PLAY with the reference card open and folded, in DESIGN on TUNE with the
// note keyboard, and with the doubler and the de-esser at work on a take with an "s" in it.
// Measured on the written PNGs; they stay in the pictures folder for a look.
#include "editor/CanvasLayout.h"
#include "editor/PanelPalette.h"
#include "plugin/ProcessorFixture.h"
#include "support/ChildRun.h"
#include "ui/Pixels.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The screen sits at (48, 56) on the canvas; at 1180 x 720 a canvas unit is a pixel.
constexpr int kScreenX = 48, kScreenY = 56;

juce::Rectangle<int> onCanvas (juce::Rectangle<int> screenArea)
{
    return screenArea.translated (kScreenX, kScreenY);
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += test (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

bool nearWhite (juce::Colour c)
{
    return vlk::test::luma (c) > 200.0f;
}

// The DOUBLE hue's ghosts: pink, red well over green and blue.
bool pink (juce::Colour c)
{
    return c.getRed() - c.getGreen() > 45 && c.getRed() - c.getBlue() > 15;
}

// The SHAPE hue's de-ess marks: green over red.
bool mint (juce::Colour c)
{
    return c.getGreen() - c.getRed() > 40 && c.getGreen() >= c.getBlue();
}

// The TUNE hue's key lamps: cyan.
bool cyan (juce::Colour c)
{
    return c.getGreen() - c.getRed() > 60 && c.getBlue() - c.getRed() > 60;
}

class ScreenSnapshot : public ::testing::Test
{
protected:
    vlk::test::TempFolder folder;
    juce::File demo = folder.path.getChildFile ("demo.wav");
    juce::File reference = folder.path.getChildFile ("ref_vox.wav");
    juce::File out = folder.path.getChildFile ("out.wav");

    void SetUp() override
    {
        // The demo vocal, and a reference: the same voice through a brighter preset, named as
        // an acapella.
        const auto made = vlk::test::runProgram (VLK_DEMO_VOCAL, { demo.getFullPathName() });
        ASSERT_EQ (made.exitCode, 0) << made.output;
        const auto bright = render (
            { demo.getFullPathName(), reference.getFullPathName(), "--preset", "Glass Lead", "--set", "airAmt=0.8" });
        ASSERT_EQ (bright.exitCode, 0) << bright.output;
    }

    static vlk::test::Run render (const juce::StringArray& args)
    {
        return vlk::test::runProgram (VLK_RENDER_TOOL, args);
    }

    // The input learned and matched to the reference, then the window's picture with `extra`.
    juce::Image snapshot (const juce::File& input, const juce::String& name, const juce::StringArray& extra,
                          juce::String* output = nullptr)
    {
        const auto png = vlk::test::pictureFile (name);
        juce::StringArray args { input.getFullPathName(), out.getFullPathName() };
        args.addArray ({ "--learn", "--reference", reference.getFullPathName(), "--snapshot", png.getFullPathName() });
        args.addArray (extra);
        const auto run = render (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("reference: adopted")) << run.output;
        if (output != nullptr)
            *output = run.output;
        return juce::ImageFileFormat::loadFrom (png);
    }

    // The demo vocal with a sung "s" over the ends of four notes: high-passed noise bursts.
    juce::File sibilantDemo()
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (demo));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> audio (1, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, false);
        const double rate = reader->sampleRate;

        auto noise = vlk::test::whiteNoise (audio.getNumSamples(), 1.0f, 7);
        juce::IIRFilter highPass;
        highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 5000.0));
        highPass.processSamples (noise.data(), (int) noise.size());

        vlk::test::Signal take (audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples());
        const int burst = (int) (0.14 * rate);
        for (const double start : { 0.58, 1.62, 3.62, 4.75 })
        {
            const int first = (int) (start * rate);
            for (int i = 0; i < burst && first + i < (int) take.size(); ++i)
            {
                const float envelope = std::sin (juce::MathConstants<float>::pi * (float) i / (float) burst);
                take[(size_t) (first + i)] += 0.25f * envelope * noise[(size_t) (first + i)];
            }
        }
        const auto file = folder.path.getChildFile ("sibilant_take.wav");
        return vlk::test::writeWav (file, take, rate) ? file : juce::File();
    }
};
} // namespace

TEST_F (ScreenSnapshot, PlayWithTheReferenceCardOpenThenFolded)
{
    const auto open = snapshot (demo, "screen-play-card.png", {});
    ASSERT_TRUE (open.isValid());
    ASSERT_EQ (open.getWidth(), 1180);

    // The pitch line glows across the trace area, left of the card.
    const auto trace = onCanvas ({ 44, 52, 600, 321 });
    EXPECT_GT (countPixels (open, trace, nearWhite), 300);

    // Five reasons: the card is (660, 34, 400, 230) on the screen, its tone curve in copper
    // inside the inset below the title, its lines of reasoning in light grey.
    const auto card = onCanvas ({ 660, 34, 400, 230 });
    const auto inset = onCanvas ({ 674, 61, 372, 48 });
    EXPECT_GT (countPixels (open, inset, [] (juce::Colour c) { return vlk::test::warm (c); }), 200);
    EXPECT_GT (countPixels (open, onCanvas ({ 674, 115, 372, 140 }),
                            [] (juce::Colour c) { return vlk::test::luma (c) > 120.0f; }),
               400);
    EXPECT_TRUE (
        vlk::test::near (open.getPixelAt (card.getRight() - 6, card.getBottom() - 6), juce::Colour (0xFF101318), 6));

    juce::String said;
    const auto folded = snapshot (demo, "screen-play-card-folded.png", { "--fold-card" }, &said);
    ASSERT_TRUE (folded.isValid());
    EXPECT_TRUE (said.contains ("card: folded")) << said;

    // The chip at the top right with its copper lamp; no tone curve where the card was.
    const auto chip = onCanvas ({ 1084 - 96, 34, 78, 18 });
    EXPECT_TRUE (vlk::test::warm (folded.getPixelAt (chip.getX() + 10, chip.getY() + 9)));
    EXPECT_GT (countPixels (folded, chip, [] (juce::Colour c) { return vlk::test::luma (c) > 60.0f; }), 10)
        << "the chip's REF";
    EXPECT_LT (countPixels (folded, inset, [] (juce::Colour c) { return vlk::test::warm (c); }), 20);
    EXPECT_GT (countPixels (folded, onCanvas ({ 44, 52, 996, 321 }), nearWhite),
               countPixels (open, onCanvas ({ 44, 52, 996, 321 }), nearWhite))
        << "the folded card uncovers the rest of the line";
}

TEST_F (ScreenSnapshot, DesignOnTuneWithTheNoteKeyboard)
{
    juce::String said;
    const auto image = snapshot (demo, "screen-design-tune.png", { "--station", "tune" }, &said);
    ASSERT_TRUE (image.isValid());
    EXPECT_TRUE (said.contains ("DESIGN view\nstation: TUNE\n")) << said;

    // The open panel (16, 285, 1052, 118), the keyboard at its right with every key of the
    // chromatic default lit in the TUNE hue, the scope at the right of the narrowed trace.
    const auto keyboard = onCanvas ({ 818, 304, 238, 93 });
    EXPECT_GT (countPixels (image, keyboard, cyan), 100);
    EXPECT_GT (countPixels (image, onCanvas ({ 754, 26, 286, 223 }), cyan), 100) << "the TUNE scope";
    const auto panel = image.getPixelAt (kScreenX + 500, kScreenY + 398);
    EXPECT_TRUE (vlk::test::near (panel, juce::Colour (0xFF0E1015), 4)) << "the panel's face";
    EXPECT_GT (countPixels (image, onCanvas ({ 28, 289, 200, 12 }),
                            [] (juce::Colour c) { return vlk::test::luma (c) > 55.0f; }),
               20)
        << "TUNE  STATION";
}

TEST_F (ScreenSnapshot, DoublerGhostsAndDeEssMarksOnATakeWithAnS)
{
    const auto take = sibilantDemo();
    ASSERT_TRUE (take.existsAsFile());
    const auto image = snapshot (take, "screen-ghosts-deess.png", { "--set", "dblOn=1", "--fold-card" });
    ASSERT_TRUE (image.isValid());

    const auto trace = onCanvas ({ 44, 52, 996, 321 });
    EXPECT_GT (countPixels (image, trace, pink), 400) << "ghosts 6 units above and below the line";
    EXPECT_GT (countPixels (image, trace, mint), 10) << "de-ess marks over the line";
}
