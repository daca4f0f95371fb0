/*
 * Checks that the images compiled into VelkorAssets can be found by name, hold their own bytes and
 * decode to the listed size. A short table of stems and frame counts is expanded to one row per
 * image, and the first test walks those rows in step with the embedded lists, so their order is
 * checked too. The other tests compare the lookup with the directly declared data, try names it
 * has to refuse, and run the generator again to compare its files with the embedded bytes.
 */
#include "VelkorAssets.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
struct Group
{
    const char* stem; // file name without ".png", or the frame prefix when frames > 0
    // Zero means a single image without a number; otherwise the frames count from 0, so 91 gives
    // _000 to _090.
    int frames;
    int width, height;
};

// The table in its order: by name, frames ascending.
const Group kGroups[] = {
    { "button_presets_down", 0, 572, 132 }, { "button_presets_up", 0, 572, 132 }, { "jewel_lit", 0, 384, 384 },
    { "jewel_off", 0, 384, 384 },           { "knob_hero", 91, 512, 512 },        { "knob_small", 61, 384, 384 },
    { "latch_down", 0, 612, 132 },          { "latch_lit", 0, 612, 132 },         { "latch_up", 0, 612, 132 },
    { "spill_bottom", 0, 1024, 200 },       { "toggle_down", 0, 512, 512 },       { "toggle_up", 0, 512, 512 },
};

struct Expected
{
    std::string name, fileName;
    int width, height;
};

// Rows keep the order of kGroups because they are compared with the embedded list index by index.
// Ten single images plus 91 and 61 frames make 162 rows.
std::vector<Expected> expectedTable()
{
    std::vector<Expected> rows;
    for (const auto& g : kGroups)
        for (int f = 0; f < std::max (g.frames, 1); ++f)
        {
            const auto stem =
                g.frames > 0 ? juce::String::formatted ("%s_%03d", g.stem, f).toStdString() : std::string (g.stem);
            rows.push_back ({ stem + "_png", stem + ".png", g.width, g.height });
        }
    return rows;
}

// The string hash the resource names are distinct under: h = 31 h + c, signed bytes, 32 bits.
std::int32_t nameHash (const char* s)
{
    // Unsigned arithmetic wraps on overflow, where signed overflow would be undefined; the casts
    // below extend the sign of bytes above 127 first.
    std::uint32_t h = 0;
    for (; *s != 0; ++s)
        h = 31u * h + (std::uint32_t) (std::int32_t) (signed char) *s;
    return (std::int32_t) h;
}
} // namespace

TEST (EmbeddedImages, EveryNameResolvesToAnRgbaPngOfItsSize)
{
    const auto expected = expectedTable();
    // A wrong count has to stop the test here, since the loop indexes the embedded lists with
    // positions in expected.
    ASSERT_EQ (expected.size(), 162u);
    ASSERT_EQ (VelkorAssets::namedResourceListSize, 162);

    size_t total = 0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.name);
        EXPECT_EQ (VelkorAssets::namedResourceList[i], e.name);
        EXPECT_EQ (VelkorAssets::originalFilenames[i], e.fileName);
        EXPECT_EQ (VelkorAssets::getNamedResourceOriginalFilename (e.name.c_str()), e.fileName);

        // If the lookup left this unwritten, the -1 would fail the size check below.
        int size = -1;
        const auto* data = VelkorAssets::getNamedResource (e.name.c_str(), size);
        ASSERT_NE (data, nullptr);
        ASSERT_GT (size, 0);
        total += (size_t) size;

        // An 8-bit RGBA PNG: colour type 6 in the header chunk.
        const auto* bytes = reinterpret_cast<const unsigned char*> (data);
        ASSERT_EQ (std::memcmp (bytes, "\x89PNG\r\n\x1a\n", 8), 0);
        // The signature takes 8 bytes, then chunk length, chunk type, width and height take 4
        // each, which puts the bit depth at offset 24 and the colour type at 25.
        EXPECT_EQ (bytes[24], 8);
        EXPECT_EQ (bytes[25], 6);

        const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), e.width);
        EXPECT_EQ (image.getHeight(), e.height);
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "transparent surroundings";
    }
    ::testing::Test::RecordProperty ("embeddedBytes", (int) total);
}

TEST (EmbeddedImages, EachResourceHasItsOwnBytesUnderItsName)
{
    struct Direct
    {
        const char* name;
        const char* bytes;
        int size;
    };
    const Direct direct[] = {
        { "latch_up_png", VelkorAssets::latch_up_png, VelkorAssets::latch_up_pngSize },
        { "latch_down_png", VelkorAssets::latch_down_png, VelkorAssets::latch_down_pngSize },
        { "latch_lit_png", VelkorAssets::latch_lit_png, VelkorAssets::latch_lit_pngSize },
        { "button_presets_up_png", VelkorAssets::button_presets_up_png, VelkorAssets::button_presets_up_pngSize },
        { "button_presets_down_png", VelkorAssets::button_presets_down_png, VelkorAssets::button_presets_down_pngSize },
        { "jewel_off_png", VelkorAssets::jewel_off_png, VelkorAssets::jewel_off_pngSize },
        { "jewel_lit_png", VelkorAssets::jewel_lit_png, VelkorAssets::jewel_lit_pngSize },
        { "spill_bottom_png", VelkorAssets::spill_bottom_png, VelkorAssets::spill_bottom_pngSize },
        { "toggle_up_png", VelkorAssets::toggle_up_png, VelkorAssets::toggle_up_pngSize },
    };
    for (const auto& d : direct)
    {
        int size = 0;
        // Both sides are character pointers, so this compares addresses: a copy with equal content
        // would fail.
        EXPECT_EQ (VelkorAssets::getNamedResource (d.name, size), d.bytes) << d.name;
        EXPECT_EQ (size, d.size) << d.name;
    }
}

TEST (EmbeddedImages, NamesNotInTheTableGiveNullAndSizeZero)
{
    // Same hash as a real name (the last two bytes traded: 'n' + 1 and 'g' - 31): a lookup by
    // hash alone would answer it.
    ASSERT_EQ (nameHash ("knob_hero_000_poH"), nameHash ("knob_hero_000_png"));

    // For the trade above, the last two bytes add the same amount to the hash: 31 * 110 + 103 and
    // 31 * 111 + 72 are both 3513.
    const char* const outside[] = {
        "knob_hero_091_png",  // one past the last large frame
        "knob_small_061_png", // one past the last small frame
        "knob_hero_000.png",  // the file name, not the resource name
        "",
        nullptr,
        "knob_hero_000_poH",
        "KNOB_HERO_000_PNG",
        "knob_hero_000",
        "latch_up_png ",
    };
    for (const auto* name : outside)
    {
        SCOPED_TRACE (name == nullptr ? "null" : name);
        // The nonzero start proves that the lookup itself writes the zero, for a null name as
        // well.
        int size = 12345;
        EXPECT_EQ (VelkorAssets::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
        EXPECT_EQ (VelkorAssets::getNamedResourceOriginalFilename (name), nullptr);
    }
}

// The generator draws the same bytes on every run, so builds are reproducible and a rebuild
// recompiles nothing: a fresh run matches what is embedded, image by image.
TEST (EmbeddedImages, GeneratorRedrawsTheSameBytes)
{
    // The destructor removes the folder on the early return of a failed ASSERT too.
    struct Scratch
    {
        juce::File folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("assetgen", "");
        ~Scratch() { folder.deleteRecursively(); }
    } scratch;

    juce::ChildProcess generator;
    ASSERT_TRUE (generator.start (juce::StringArray { VLK_ASSET_GENERATOR, scratch.folder.getFullPathName(), "1" }));
    // Reading until the output ends keeps the generator from stalling on a full pipe, and the exit
    // code is asked for only afterwards.
    generator.readAllProcessOutput();
    ASSERT_EQ (generator.getExitCode(), 0u);

    for (int i = 0; i < VelkorAssets::namedResourceListSize; ++i)
    {
        juce::MemoryBlock fresh;
        ASSERT_TRUE (scratch.folder.getChildFile ("png")
                         .getChildFile (VelkorAssets::originalFilenames[i])
                         .loadFileAsData (fresh));
        int size = 0;
        const auto* embedded = VelkorAssets::getNamedResource (VelkorAssets::namedResourceList[i], size);
        // Equality covers the length as well as the bytes.
        EXPECT_TRUE (fresh == juce::MemoryBlock (embedded, (size_t) size)) << VelkorAssets::namedResourceList[i];
    }
}
