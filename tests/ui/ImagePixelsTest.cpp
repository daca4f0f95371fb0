// Measures the embedded images on their pixels against the geometry the panel's drawing
// relies on, and writes a contact sheet of all of them into the build folder.

#include "Pixels.h"
#include "VelkorAssets.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
// Yields a null image when the name is not in the resource table or the bytes do not decode, so
// the tests assert isValid() before measuring anything.
juce::Image load (const juce::String& name)
{
    int size = 0;
    const auto* data = VelkorAssets::getNamedResource (name.toRawUTF8(), size);
    return data == nullptr ? juce::Image() : juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. Alpha plays no part, so
// callers filter by opacity themselves where it matters.
float luminance (juce::Colour c)
{
    auto channel = [] (juce::uint8 v)
    {
        // Undoes the sRGB transfer curve, because only linear light may be summed with the weights
        // below. A mid grey of 128 becomes about 0.216, not 0.5.
        const auto f = (float) v / 255.0f;
        return f <= 0.04045f ? f / 12.92f : std::pow ((f + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * channel (c.getRed()) + 0.7152f * channel (c.getGreen()) + 0.0722f * channel (c.getBlue());
}

// WCAG contrast ratio, from 1 for equal luminances to 21 for black against white (1.05 / 0.05).
// The arguments may come in either order.
float contrast (float a, float b)
{
    return (std::max (a, b) + 0.05f) / (std::min (a, b) + 0.05f);
}

// Bounds of the pixels at least 85 % opaque: the solid object without its soft shadow or glow.
juce::Rectangle<int> solidBounds (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // The box starts inside out so that the first solid pixel sets all four edges. x1 still at -1
    // after the scan means no pixel reached 217, which is 0.85 * 255 rounded up.
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (data.getPixelColour (x, y).getAlpha() >= 217)
            {
                x0 = std::min (x0, x);
                y0 = std::min (y0, y);
                x1 = std::max (x1, x);
                y1 = std::max (y1, y);
            }
    // x1 and y1 are the last solid column and row, while a Rectangle's right and bottom are
    // exclusive. Solid columns 10 to 19 therefore need a right edge of 20 to give a width of 10.
    return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (x0, y0, x1 + 1, y1 + 1);
}

// One knob's film strip: a printf pattern for the resource names, the number of frames counted
// from 0, and the degrees the needle turns from one frame to the next.
struct KnobStrip
{
    const char* prefix;
    int frames;
    float step;
};

// Both strips cover the same 270 degree sweep: 90 steps of 3 and 60 steps of 4.5. A changed frame
// count needs a matching step, or the needle check drifts away from the images.
const KnobStrip kStrips[] = { { "knob_hero_%03d_png", 91, 3.0f }, { "knob_small_%03d_png", 61, 4.5f } };
} // namespace

// Face centre and radius, needle angle, nothing but a faint shadow where the scale ticks
// start, and the light staying put while the knob turns: on every frame of both knobs.
TEST (ImagePixels, KnobFramesMatchTheFilmStripGeometry)
{
    for (const auto& strip : kStrips)
    {
        // Mean luminance of the upper-left knurl, one entry per frame, compared across the whole
        // strip once its frames are done.
        std::vector<float> litSide;
        for (int f = 0; f < strip.frames; ++f)
        {
            const auto name = juce::String::formatted (strip.prefix, f);
            SCOPED_TRACE (name.toStdString());
            const auto image = load (name);
            ASSERT_TRUE (image.isValid());

            const auto w = (float) image.getWidth();
            // All three are fractions of the width, the vertical centre included. In a frame 400
            // pixels wide the face centre is at (200, 194.1) and its radius is 132.
            const auto cx = 0.5f * w, cy = 0.48524f * w, radius = 0.3301f * w;
            const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

            // Sums of the solid pixels' offsets from the expected centre, and their count. The
            // count doubles as the face's area in pixels.
            double solidX = 0, solidY = 0, solid = 0;
            vlk::test::PointerAxis needle;
            double upperLeft = 0, lowerRight = 0;
            int upperLeftCount = 0, lowerRightCount = 0, outsideAlpha = 0, outsideColour = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    const auto c = data.getPixelColour (x, y);
                    // Half a pixel is added so that distances run from pixel centres. rho is 1 on
                    // the rim of the face whatever the image size, and dy grows downwards.
                    const auto dx = (float) x + 0.5f - cx, dy = (float) y + 0.5f - cy;
                    const auto rho = std::hypot (dx, dy) / radius;
                    if (c.getAlpha() >= 217)
                    {
                        solidX += dx;
                        solidY += dy;
                        solid += 1;
                    }
                    if (rho >= 1.07f)
                    {
                        outsideAlpha = std::max (outsideAlpha, (int) c.getAlpha());
                        // A fully transparent pixel has no meaningful colour, so it must not count
                        // towards the shadow's colour.
                        if (c.getAlpha() > 0)
                            outsideColour =
                                std::max ({ outsideColour, (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() });
                    }
                    // Copper means nearly opaque, with red over green over blue and at least 60
                    // between red and blue, which leaves out the neutral greys of the face.
                    const bool copper = c.getAlpha() >= 200 && c.getRed() > c.getGreen() &&
                                        c.getGreen() > c.getBlue() && c.getRed() - c.getBlue() >= 60;
                    // Stopping at 0.8 radii keeps the knurl, sampled from 0.83 outwards, from
                    // pulling the needle's axis aside.
                    if (copper && rho < 0.8f)
                        needle.add (dx, dy);
                    // With dy pointing down, dx * dy is positive only in the upper-left and
                    // lower-right quadrants; the sign of dx then tells these two apart. The other
                    // two quadrants are skipped.
                    if (rho > 0.83f && rho < 0.94f && dx * dy > 0.0f)
                    {
                        (dx < 0.0f ? upperLeft : lowerRight) += luminance (c);
                        ++(dx < 0.0f ? upperLeftCount : lowerRightCount);
                    }
                }

            // The offsets are relative to the expected centre, so a well-placed face averages to
            // zero. An image without solid pixels gives 0 / 0, and a NaN fails this check as well.
            EXPECT_NEAR (solidX / solid, 0.0, 0.01 * w) << "face centre x";
            EXPECT_NEAR (solidY / solid, 0.0, 0.01 * w) << "face centre y";
            // The radius comes from the area: a disc of n pixels has radius sqrt (n / pi). This
            // holds without having to find the rim.
            EXPECT_NEAR (std::sqrt (solid / juce::MathConstants<double>::pi), radius, 0.01 * radius) << "face radius";

            // An axis drawn from a handful of stray pixels would be noise, so the test stops here
            // before the angle is read.
            ASSERT_GT (needle.n, 200.0) << "copper needle pixels";
            const auto measured = needle.degrees();
            // Frame 0 points to -135 degrees and the last frame to +135. Halfway, frame 45 of the
            // first strip and frame 30 of the second, the needle is at 0.
            EXPECT_NEAR (vlk::test::angleBetween (-135.0f + strip.step * (float) f, measured), 0.0f, 1.0f)
                << "needle angle";

            EXPECT_LE (outsideAlpha, 77) << "only a faint shadow beyond 1.07 face radii";
            EXPECT_LE (outsideColour, 16) << "and a black one";

            // Means rather than sums, as the two quadrants need not hold the same number of
            // pixels.
            const auto upper = upperLeft / upperLeftCount, lower = lowerRight / lowerRightCount;
            EXPECT_GT (upper, 1.5 * lower) << "knurl lit from the upper left";
            litSide.push_back ((float) upper);
        }
        const auto [least, most] = std::minmax_element (litSide.begin(), litSide.end());
        // Only frames of the same strip are compared. Were the light baked into the knob and
        // turned with it, this quadrant would go from bright to dark over the sweep.
        EXPECT_LT (*most, 1.25f * *least) << strip.prefix << ": the lit side of the knurl stays lit as it turns";
    }
}

// The keycaps fill the button exactly where the panel places them, and their faces stay dark
// enough for the buttons' light lettering.
TEST (ImagePixels, KeycapsSitWhereTheButtonsPlaceThemAndCarryLightText)
{
    // A keycap image and the ARGB colour of the lettering it has to carry; the lit cap is checked
    // with a warmer, lighter colour than the others.
    struct Case
    {
        const char* name;
        juce::uint32 text;
    };
    const Case cases[] = {
        { "latch_up_png", 0xFFD3CCC2 },
        { "latch_down_png", 0xFFD3CCC2 },
        { "latch_lit_png", 0xFFFFE0C4 },
        { "button_presets_up_png", 0xFFD3CCC2 },
        { "button_presets_down_png", 0xFFD3CCC2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = load (c.name);
        ASSERT_TRUE (image.isValid());
        const auto w = (float) image.getWidth(), h = (float) image.getHeight();
        const auto cap = solidBounds (image).toFloat();
        // The tolerance is 1 % of the expected cap width, not of the image: at 400 pixels the cap
        // must be 198.7 wide, give or take 2.
        EXPECT_NEAR (cap.getWidth(), 0.4967f * w, 0.01f * 0.4967f * w);
        EXPECT_NEAR (cap.getCentreX(), 0.5f * w, 0.01f * w);
        EXPECT_NEAR (cap.getCentreY(), 0.4545f * h, 0.01f * h);

        // The middle of the face, where the label goes.
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        // The middle 60 % by 40 % of the cap, so a 200 x 50 cap is searched over 120 x 20 and its
        // bright edges stay out.
        const auto face = cap.withSizeKeepingCentre (0.6f * cap.getWidth(), 0.4f * cap.getHeight()).toNearestInt();
        float brightest = 0.0f;
        for (int y = face.getY(); y < face.getBottom(); ++y)
            for (int x = face.getX(); x < face.getRight(); ++x)
                brightest = std::max (brightest, luminance (data.getPixelColour (x, y)));
        // The brightest pixel is the worst case for light text. 4.5 is the WCAG AA minimum for
        // normal text; for 0xFFD3CCC2, with a luminance of about 0.61, the face may reach roughly
        // 0.096.
        EXPECT_GE (contrast (luminance (juce::Colour (c.text)), brightest), 4.5f);
    }
}

TEST (ImagePixels, JewelRingIsCentredAndLitGlowsOrange)
{
    // Mean luminance inside the lens, unlit at index 0 and lit at 1, kept outside the loop so that
    // the two images can be compared at the end.
    float lens[2] = {};
    for (const bool lit : { false, true })
    {
        const auto image = load (lit ? "jewel_lit_png" : "jewel_off_png");
        ASSERT_TRUE (image.isValid());
        const auto w = (float) image.getWidth();
        const auto ring = solidBounds (image).toFloat();
        EXPECT_NEAR (ring.getWidth(), 0.615f * w, 0.015f * 0.615f * w) << lit;
        // Height and vertical centre are held against the width too, so the ring must be round and
        // centred in a square of side w.
        EXPECT_NEAR (ring.getHeight(), 0.615f * w, 0.015f * 0.615f * w) << lit;
        EXPECT_NEAR (ring.getCentreX(), 0.5f * w, 0.01f * w) << lit;
        EXPECT_NEAR (ring.getCentreY(), 0.5f * w, 0.01f * w) << lit;

        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        double red = 0, green = 0, blue = 0, sum = 0;
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (std::hypot ((float) x + 0.5f - 0.5f * w, (float) y + 0.5f - 0.5f * w) < 0.15f * w)
                {
                    const auto c = data.getPixelColour (x, y);
                    red += c.getRed();
                    green += c.getGreen();
                    blue += c.getBlue();
                    sum += luminance (c);
                    ++count;
                }
        lens[lit ? 1 : 0] = (float) (sum / count);
        if (lit)
        {
            // Raw sums will do here, since the three channels share one pixel count and it cancels
            // out of the ratios.
            EXPECT_GT (red, 1.3 * green);
            EXPECT_GT (green, 1.5 * blue);
        }
    }
    EXPECT_GT (lens[1], 4.0f * lens[0]) << "the lit jewel is far brighter";
}

// Strongest through the middle of the upper part, almost nothing left at 72 % of the height
// where the panel cuts it, and a dark seam below that.
TEST (ImagePixels, GlowFadesOutBeforeTheCutWithASeamBelow)
{
    const auto image = load ("spill_bottom_png");
    ASSERT_TRUE (image.isValid());
    const auto w = image.getWidth(), h = image.getHeight();
    // The first row below the cut: a height of 110 gives 79, so rows 0 to 78 are the glow and the
    // rest is searched for the seam.
    const auto cut = (int) (0.72f * (float) h);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    // The strict comparison keeps the first of several equal peaks in scan order, so a flat
    // maximum is reported at its topmost row.
    int peak = 0;
    juce::Point<int> at;
    for (int y = 0; y < cut; ++y)
        for (int x = 0; x < w; ++x)
            if (const int a = data.getPixelColour (x, y).getAlpha(); a > peak)
            {
                peak = a;
                at = { x, y };
            }
    // Together with the lower bound this keeps the peak opacity between about 0.15 and 0.18, so
    // the glow can neither vanish nor grow heavy unnoticed.
    EXPECT_LE (peak, 47) << "at most about 0.17";
    EXPECT_GE (peak, 38);
    EXPECT_GT (at.x, w / 3);
    EXPECT_LT (at.x, 2 * w / 3);
    EXPECT_LT (at.y, h / 4);

    // Checks the last row that stays visible. An alpha of 3 is about 1 %, so the cut leaves no
    // visible edge in any column.
    for (int x = 0; x < w; ++x)
        EXPECT_LE (data.getPixelColour (x, cut - 1).getAlpha(), 3) << "column " << x;

    // Holds a count of pixels, not a row index: the most dark, fairly opaque pixels found in a
    // single row within the middle half of the width.
    int darkestSeamRow = 0;
    for (int y = cut; y < h; ++y)
    {
        int opaque = 0;
        for (int x = w / 4; x < 3 * w / 4; ++x)
            if (const auto c = data.getPixelColour (x, y); c.getAlpha() >= 100 && c.getBrightness() < 0.1f)
                ++opaque;
        darkestSeamRow = std::max (darkestSeamRow, opaque);
    }
    // Equality means that one row is dark across the whole middle half without a break: at a width
    // of 400, all 200 columns from 100 to 299.
    EXPECT_EQ (darkestSeamRow, w / 2) << "a dark seam across the middle";
}

namespace
{
// Halves an image with a 2 x 2 box filter on premultiplied pixels.
juce::Image halved (const juce::Image& source)
{
    // Integer division drops an odd last column or row, which keeps 2 * x + 1 inside the source: a
    // width of 5 gives 2 and reads columns 0 to 3.
    juce::Image result (juce::Image::ARGB, source.getWidth() / 2, source.getHeight() / 2, true);
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (result, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < result.getHeight(); ++y)
        for (int x = 0; x < result.getWidth(); ++x)
        {
            int sum[4] = {};
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                {
                    // Reads the stored pixel directly, so the source must be ARGB. Premultiplied
                    // values weight each colour by its opacity, and transparent pixels cannot tint
                    // the edges.
                    const auto* p =
                        reinterpret_cast<const juce::PixelARGB*> (from.getPixelPointer (2 * x + i, 2 * y + j));
                    sum[0] += p->getAlpha();
                    sum[1] += p->getRed();
                    sum[2] += p->getGreen();
                    sum[3] += p->getBlue();
                }
            // Adding 2 rounds to nearest, so a sum of 6 gives 2. The same rounding on every
            // channel keeps each colour at or below its alpha, as premultiplied pixels require.
            reinterpret_cast<juce::PixelARGB*> (to.getPixelPointer (x, y))
                ->setARGB ((juce::uint8) ((sum[0] + 2) / 4), (juce::uint8) ((sum[1] + 2) / 4),
                           (juce::uint8) ((sum[2] + 2) / 4), (juce::uint8) ((sum[3] + 2) / 4));
        }
    return result;
}

// Every image in table order, flowed into rows on the panel's deck colour: the knob frames
// shrunk to 128 pixels, a row of 13 frames, each strip on rows of its own; the rest at half
// size.
juce::Image contactSheet()
{
    // Room for 13 frames of 128 with a gap after each and one in front: 1776 pixels. The
    // thirteenth frame ends at 1768, and a fourteenth wraps.
    constexpr int width = 13 * (128 + 8) + 8, gap = 8;
    struct Placed
    {
        juce::Image image;
        juce::Point<int> at;
    };
    // Layout comes first and drawing second, because the sheet's height is known only after the
    // last image has its place.
    std::vector<Placed> placed;
    juce::Point<int> pen { gap, gap };
    int rowHeight = 0;
    juce::String group;
    for (int i = 0; i < VelkorAssets::namedResourceListSize; ++i)
    {
        const juce::String name (VelkorAssets::namedResourceList[i]);
        const auto image = load (name);
        const bool knob = name.startsWith ("knob_");
        auto shown = halved (image);
        // Box halvings do most of the shrinking, so that the final resample is a small step: a 600
        // pixel frame goes to 300, 150 and then 128.
        if (knob)
            shown = (shown.getWidth() > 128 ? halved (shown) : shown)
                        .rescaled (128, 128, juce::Graphics::highResamplingQuality);

        // Cuts the last two parts off the name, so "knob_hero_007_png" belongs to "knob_hero".
        // Grouping relies on a strip's frames being neighbours in the table.
        const auto thisGroup =
            knob ? name.upToLastOccurrenceOf ("_", false, false).upToLastOccurrenceOf ("_", false, false) : "other";
        // A new row starts when the image would not fit or the group changes, except before the
        // first image. The pen must move down by the old row height before that is reset.
        if (pen.x + shown.getWidth() > width || (thisGroup != group && ! placed.empty()))
            pen = { gap, pen.y + rowHeight + gap }, rowHeight = 0;
        group = thisGroup;
        placed.push_back ({ shown, pen });
        pen.x += shown.getWidth() + gap;
        rowHeight = std::max (rowHeight, shown.getHeight());
    }

    // The pen still stands at the top of the last row, so that row's height and a closing gap
    // complete the sheet.
    juce::Image sheet (juce::Image::RGB, width, pen.y + rowHeight + gap, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xFF1B1F26));
    for (const auto& p : placed)
        g.drawImageAt (p.image, p.at.x, p.at.y);
    return sheet;
}
} // namespace

TEST (ImagePixels, ContactSheetOfEveryImage)
{
    const auto sheet = contactSheet();
    const auto file = vlk::test::pictureFile ("embedded-images-contact-sheet.png");
    ASSERT_TRUE (vlk::test::writePng (sheet, file));
    // Reading the file back shows that it was written as a decodable image of the right size; its
    // pixels are left for a person to look at.
    const auto reread = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (reread.getWidth(), sheet.getWidth());
    EXPECT_EQ (reread.getHeight(), sheet.getHeight());
}
