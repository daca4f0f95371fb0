// The "PROFILE" element: its writer, its reader's clamps and filters, and the checks every
// stored profile passes (saved state, user preset text).
#include "analysis/AnalysisSamples.h"
#include "analysis/ProfileGuards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using vlk::analysis::Profile;
using vlk::test::sampleProfile;

namespace
{
// Draws each stored figure from inside the range the reader accepts, since the round trip test
// asserts that no drawn profile is refused. Confidence starts at 1.0e-7 because a confidence of 0
// is refused, and the bands stop at 199 on either side because 250 and -200.01 are refused.
Profile randomProfile (std::mt19937& rng)
{
    auto uniform = [&rng] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); };
    Profile p;
    p.version = std::uniform_int_distribution<int> (1, 2) (rng);
    p.source = std::uniform_int_distribution<int> (0, 2) (rng);
    p.confidence = uniform (1.0e-7f, 1.0f);
    for (auto& band : p.tonalDb)
        band = uniform (-199.0f, 199.0f);
    p.stVarianceLu = uniform (0.0f, 20.0f);
    p.crestDb = uniform (-9999.0f, 9999.0f);
    p.density = uniform (0.0f, 1.0f);
    p.sibilanceRatioDb = uniform (-60.0f, 0.0f);
    p.sibTransientRate = uniform (0.0f, 999999.0f);
    p.wetRatio = uniform (0.0f, 1.0f);
    // Very small values on purpose: the round trip must also hold for figures far below one, where
    // a fixed number of decimals would lose them.
    p.decayEstimateS = uniform (1.0e-6f, 1.0e-4f);
    p.preDelayHintMs = uniform (-1.0e6f, 1.0e6f);
    p.spaceConfidence = uniform (0.0f, 1.0f);
    p.tuneStyle = std::uniform_int_distribution<int> (0, 2) (rng);
    p.refLoudnessLufs = uniform (-70.0f, 0.0f);
    // The writer leaves these five fields out for version 1, so a version 1 profile must keep
    // their defaults here. Random values would be lost on writing and the comparison after reading
    // would fail.
    if (p.version >= 2)
    {
        p.voicedFraction = uniform (0.0f, 1.0f);
        p.voicedSeconds = uniform (0.0f, 1.0e6f);
        p.noteSeconds = uniform (0.0f, 3600.0f);
        p.activeSeconds = uniform (0.0f, 3600.0f);
        p.bandBreadth = std::uniform_int_distribution<int> (0, 40) (rng);
    }
    // Only characters that the reader's filter keeps, or the name would come back changed. The
    // array holds 11 characters plus the terminator, so sizeof is 12 and the last index drawn is
    // 12 - 2 = 10. A length of 0 is a valid draw, and 64 is the longest name the reader returns
    // uncut.
    const char allowed[] = "abcXYZ019 -";
    const int length = std::uniform_int_distribution<int> (0, 64) (rng);
    for (int i = 0; i < length; ++i)
        p.presetTarget += allowed[std::uniform_int_distribution<size_t> (0, sizeof (allowed) - 2) (rng)];
    return p;
}

// Compares exactly, floats included, so a caller that expects rounding must first put the rounded
// values into one side, as the round trip does with the bands. wobbleCents and transitionMs are
// left out because the element does not carry them. EXPECT rather than ASSERT lets one run report
// all the fields that differ.
void expectSameStoredFields (const Profile& a, const Profile& b)
{
    EXPECT_EQ (a.version, b.version);
    EXPECT_EQ (a.source, b.source);
    EXPECT_EQ (a.confidence, b.confidence);
    EXPECT_EQ (a.tonalDb, b.tonalDb);
    EXPECT_EQ (a.stVarianceLu, b.stVarianceLu);
    EXPECT_EQ (a.crestDb, b.crestDb);
    EXPECT_EQ (a.density, b.density);
    EXPECT_EQ (a.sibilanceRatioDb, b.sibilanceRatioDb);
    EXPECT_EQ (a.sibTransientRate, b.sibTransientRate);
    EXPECT_EQ (a.wetRatio, b.wetRatio);
    EXPECT_EQ (a.decayEstimateS, b.decayEstimateS);
    EXPECT_EQ (a.preDelayHintMs, b.preDelayHintMs);
    EXPECT_EQ (a.spaceConfidence, b.spaceConfidence);
    EXPECT_EQ (a.tuneStyle, b.tuneStyle);
    EXPECT_EQ (a.refLoudnessLufs, b.refLoudnessLufs);
    EXPECT_EQ (a.voicedFraction, b.voicedFraction);
    EXPECT_EQ (a.voicedSeconds, b.voicedSeconds);
    EXPECT_EQ (a.noteSeconds, b.noteSeconds);
    EXPECT_EQ (a.activeSeconds, b.activeSeconds);
    EXPECT_EQ (a.bandBreadth, b.bandBreadth);
    EXPECT_EQ (a.presetTarget, b.presetTarget);
}

// Recognises the result of a refusal: the readers that return a profile by value hand back a
// default one instead of an error. Confidence 0 is the telling field, as no accepted profile has
// it. The default version is 2, whereas an element without a version reads as 1.
bool isDefault (const Profile& p)
{
    const Profile d;
    return p.version == 2 && p.confidence == 0.0f && p.refLoudnessLufs == -23.0f && p.tonalDb == d.tonalDb &&
           p.presetTarget.isEmpty() && p.source == 0 && p.tuneStyle == 0 && p.bandBreadth == 0;
}

// Whatever a reader hands back as accepted must be usable by the fit as it is.
void expectUsable (const Profile& p)
{
    EXPECT_TRUE (vlk::analysis::profileIsSane (p));
    EXPECT_TRUE (p.source >= 0 && p.source <= 2);
    EXPECT_TRUE (p.tuneStyle >= 0 && p.tuneStyle <= 2);
    // The upper limits are the reader's clamps: a stored version of 5000 comes back as 1000 and a
    // band breadth of 55 as 40.
    EXPECT_TRUE (p.version >= 1 && p.version <= 1000);
    EXPECT_TRUE (p.bandBreadth >= 0 && p.bandBreadth <= 40);
    EXPECT_LE (p.presetTarget.length(), 64);
    // This set has no quote, angle bracket or ampersand, so the name can be written into the
    // attribute without escapes, which the plain text check would refuse. An empty name passes
    // too.
    EXPECT_TRUE (p.presetTarget.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -"));
}

std::string lineOf (const Profile& p)
{
    return vlk::analysis::profileToLine (p).toStdString();
}
} // namespace

TEST (ProfileElement, RoundTripIsExactToTheWrittenPrecision)
{
    // A fixed seed repeats the engine's sequence from run to run. The distributions are not
    // specified bit for bit by the standard, so another standard library may draw other profiles
    // from the same seed.
    std::mt19937 rng (7);
    for (int i = 0; i < 300; ++i)
    {
        auto original = randomProfile (rng);
        // Set to something other than zero so that the zeros expected after reading show that
        // these two fields are not stored. Left at zero, they would prove nothing.
        original.wobbleCents = 12.0f;
        original.transitionMs = 80.0f;
        const auto text = lineOf (original);
        ASSERT_TRUE (vlk::analysis::profileTextIsPlain (text)) << text;

        Profile read;
        ASSERT_TRUE (vlk::analysis::acceptedProfileLine (text, read)) << text;

        // Bands carry two decimals; everything else comes back bit for bit.
        auto expected = original;
        // Rounding to two decimals moves a band by at most 0.005. The extra 1.0e-4 covers float
        // error, as neighbouring floats near 199 lie about 0.000015 apart.
        for (size_t b = 0; b < read.tonalDb.size(); ++b)
        {
            EXPECT_NEAR (read.tonalDb[b], original.tonalDb[b], 0.005f + 1.0e-4f);
            // Takes over the rounded band once it has passed the tolerance, so that the exact
            // comparison below can still cover the whole profile.
            expected.tonalDb[b] = read.tonalDb[b];
        }
        expectSameStoredFields (read, expected);
        EXPECT_EQ (read.wobbleCents, 0.0f);
        EXPECT_EQ (read.transitionMs, 0.0f);

        // A second trip changes nothing: the text is a fixed point.
        EXPECT_EQ (lineOf (read), text);
    }
}

TEST (ProfileElement, WritesItsAttributesInOrder)
{
    const auto xml = sampleProfile().toValueTree().createXml();
    juce::StringArray names;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.add (xml->getAttributeName (i));
    // One joined string checks the names, their order and that nothing extra is written. A new
    // stored field has to be added here at its place in the order.
    EXPECT_EQ (names.joinIntoString (","),
               "version,source,confidence,tonalDb,stVarianceLu,crestDb,density,sibilanceRatioDb,"
               "sibTransientRate,wetRatio,decayEstimateS,preDelayHintMs,spaceConfidence,tuneStyle,"
               "refLoudnessLufs,voicedFraction,voicedSeconds,noteSeconds,activeSeconds,bandBreadth,presetTarget");
    EXPECT_EQ (xml->getNumChildElements(), 0);

    const auto line = lineOf (sampleProfile());
    // rfind with position 0 can only match at the very start, so this is a prefix test that does
    // not search the rest of the line.
    EXPECT_EQ (line.rfind ("<PROFILE version=\"2\" source=\"1\" confidence=\"0.8125\" tonalDb=\"30.00 28.90 ", 0), 0u)
        << line;
    // The expected ending is 27 characters long: 13 for presetTarget and its equals sign, 12 for
    // the quoted name and 2 for the closing.
    EXPECT_EQ (line.substr (line.size() - 27), "presetTarget=\"Glass Lead\"/>");
}

TEST (ProfileElement, DefaultProfileAndTinyNegativeBands)
{
    const Profile none;
    EXPECT_TRUE (isDefault (none));
    const auto tree = none.toValueTree();
    juce::StringArray zeros;
    for (int i = 0; i < 40; ++i)
        zeros.add ("0.00");
    EXPECT_EQ (tree["tonalDb"].toString(), zeros.joinIntoString (" "));
    EXPECT_EQ ((double) tree["refLoudnessLufs"], -23.0);
    // An empty name is left out altogether rather than written as an empty attribute.
    EXPECT_FALSE (tree.hasProperty ("presetTarget"));
    // A default profile can be written but does not count as sane, so its text cannot come back as
    // an accepted profile.
    EXPECT_FALSE (vlk::analysis::profileIsSane (none));

    auto p = sampleProfile();
    // A small negative band rounds to zero but keeps its sign in the text, while 0.004 becomes a
    // plain 0.00. The third band is compared only up to -12.3, because -12.345 lies next to a
    // rounding tie and its last digit depends on how the float is stored.
    p.tonalDb[0] = -0.001f;
    p.tonalDb[1] = 0.004f;
    p.tonalDb[2] = -12.345f;
    EXPECT_TRUE (p.toValueTree()["tonalDb"].toString().startsWith ("-0.00 0.00 -12.3"));
}

TEST (ProfileElement, VersionOneHasNoSecondGroup)
{
    auto tree = sampleProfile().toValueTree();
    // Without the attribute the version reads as 1, not as the default 2 of a new profile.
    tree.removeProperty ("version", nullptr);
    const auto read = vlk::analysis::profileFromTree (tree);
    // Must come before the other checks: a refused element would give a default profile, and the
    // lines below would then fail for a misleading reason.
    ASSERT_GT (read.confidence, 0.0f);
    EXPECT_EQ (read.version, 1);
    EXPECT_EQ (read.voicedFraction, 0.61f); // read whatever the version says

    const auto rewritten = read.toValueTree();
    EXPECT_EQ ((int) rewritten["version"], 1);
    // Reading and writing differ for version 1: the second group is read if present but not
    // written again. The 0.61 read above is therefore gone after one rewrite.
    for (auto* id : { "voicedFraction", "voicedSeconds", "noteSeconds", "activeSeconds", "bandBreadth" })
        EXPECT_FALSE (rewritten.hasProperty (id)) << id;
}

TEST (ProfileElement, NonFiniteFiguresAreWrittenSoThatReadingRefusesThem)
{
    for (float bad :
         { std::nanf (""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        // Covers a single figure, one entry inside the band list and the confidence. Band 7 is
        // used so that a bad value is caught in the middle of the list and not only at its start.
        for (int field = 0; field < 3; ++field)
        {
            // The conditional below can be assigned to because all its branches are float lvalues,
            // so it writes straight into the chosen field of this copy.
            auto p = sampleProfile();
            (field == 0 ? p.crestDb : field == 1 ? p.tonalDb[7] : p.confidence) = bad;
            const auto text = lineOf (p);
            // Holds a marked profile before the call: a refused line must leave the caller's
            // profile as it was, not half filled or reset.
            Profile kept = sampleProfile();
            kept.presetTarget = "kept";
            EXPECT_FALSE (vlk::analysis::acceptedProfileLine (text, kept)) << text;
            EXPECT_EQ (kept.presetTarget, "kept");
        }
    }
}

// One attribute of a sane element set to a text (or removed), and what the readers make of it.
TEST (ProfileElement, ReaderClampsFiltersAndRejects)
{
    struct Case
    {
        const char* attribute;
        const char* text; // nullptr removes the attribute
        bool accepted;
        // Called only for accepted cases. Refused ones leave it empty, and calling an empty
        // std::function would throw.
        std::function<void (const Profile&)> check;
    };
    // Builds a check that the listed bands come first and that the rest of the 40 are zero. Each
    // separator character ends a band, so an empty piece counts as a band of 0: two spaces between
    // 1.00 and 2.00 give 1, 0, 2, and a carriage return followed by a line feed also leaves a zero
    // between its neighbours.
    const auto bands = [] (std::vector<float> expected)
    {
        // Captures the list by value, since the returned check runs long after the argument is
        // gone.
        return [expected] (const Profile& p)
        {
            size_t b = 0;
            for (float v : expected)
                EXPECT_FLOAT_EQ (p.tonalDb[b++], v) << "band " << b - 1;
            for (; b < 40; ++b)
                EXPECT_EQ (p.tonalDb[b], 0.0f) << "band " << b;
        };
    };
    // Version is clamped to 1 to 1000 rather than refused. The text 4294967298 is 2^32 + 2 and
    // would turn into 2 if cut to 32 bits; the expected 1000 shows that the clamp works on the
    // full number.
    const auto versionIs = [] (int v) { return [v] (const Profile& p) { EXPECT_EQ (p.version, v); }; };
    // Clamped to 0 to 40 in the same way, with text that is not a number giving 0.
    const auto breadthIs = [] (int v) { return [v] (const Profile& p) { EXPECT_EQ (p.bandBreadth, v); }; };
    // Takes a pointer to member so one helper serves the float fields. The comparison is exact,
    // but -0 and 0 count as equal.
    const auto figureIs = [] (float Profile::*figure, float v)
    { return [figure, v] (const Profile& p) { EXPECT_EQ (p.*figure, v); }; };
    // Dropped characters leave no gap and nothing is unescaped: the literal text &amp; loses its
    // ampersand and semicolon and leaves amp.
    const auto targetIs = [] (std::string t)
    { return [t] (const Profile& p) { EXPECT_EQ (p.presetTarget.toStdString(), t); }; };
    // The table keeps only c_str() pointers into this string and into bands45, so both must
    // outlive it and stay unchanged.
    const std::string longName (100, 'x');
    // Five values more than there are bands; the reader keeps the first 40 and ignores 41 to 45.
    const std::string bands45 = []
    {
        std::string s;
        for (int i = 1; i <= 45; ++i)
            s += (i > 1 ? " " : "") + std::to_string (i) + ".00";
        return s;
    }();

    // Two policies show here. Version and bandBreadth are clamped, while source, tuneStyle and the
    // float figures refuse the whole element when out of range: crestDb takes -10000 but not
    // 10001. A missing attribute falls back to its default, such as 0 for source and -23 for
    // refLoudnessLufs, except that a missing confidence means refusal.
    const Case cases[] {
        { "version", nullptr, true, versionIs (1) },
        { "version", "0", true, versionIs (1) },
        { "version", "5000", true, versionIs (1000) },
        { "version", "-4", true, versionIs (1) },
        { "version", "99999999999999999999999", true, versionIs (1000) },
        { "version", "4294967298", true, versionIs (1000) },
        { "version", "two", true, versionIs (1) },
        { "source", nullptr, true, [] (const Profile& p) { EXPECT_EQ (p.source, 0); } },
        { "source", "2", true, [] (const Profile& p) { EXPECT_EQ (p.source, 2); } },
        { "source", "3", false, {} },
        { "source", "-1", false, {} },
        { "source", "1.5", false, {} },
        { "source", "nan", false, {} },
        { "source", "inf", false, {} },
        { "source", "1e999", false, {} },
        { "source", "20e-1", false, {} }, // the double 2, but the integer 20
        { "tuneStyle", "3", false, {} },
        { "tuneStyle", "-inf", false, {} },
        { "tuneStyle", "2", true, [] (const Profile& p) { EXPECT_EQ (p.tuneStyle, 2); } },
        { "bandBreadth", "55", true, breadthIs (40) },
        { "bandBreadth", "-3", true, breadthIs (0) },
        { "bandBreadth", "nan", true, breadthIs (0) },
        { "confidence", "0", false, {} },
        { "confidence", nullptr, false, {} },
        { "confidence", "1.5", false, {} },
        { "confidence", "-0.5", false, {} },
        { "confidence", "nan", false, {} },
        { "confidence", "NaN", false, {} },
        { "confidence", "inf", false, {} },
        { "confidence", "1", true, [] (const Profile& p) { EXPECT_EQ (p.confidence, 1.0f); } },
        { "tonalDb", "1 2 3 4 5 6 7 8 9 10 11 12", true, bands ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }) },
        { "tonalDb", bands45.c_str(), true,
          bands ({ 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                   21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40 }) },
        { "tonalDb", "1.00  2.00", true, bands ({ 1, 0, 2 }) },
        { "tonalDb", "1.5\t-2\r\n3", true, bands ({ 1.5f, -2, 0, 3 }) },
        { "tonalDb", "abc 3 4x", true, bands ({ 0, 3, 4 }) },
        { "tonalDb", "", true, bands ({}) },
        { "tonalDb", nullptr, true, bands ({}) },
        { "tonalDb", "1 250", false, {} },
        { "tonalDb", "1 -200.01", false, {} },
        { "tonalDb", "1 nan", false, {} },
        { "tonalDb", "inf", false, {} },
        { "tonalDb", "1e39", false, {} }, // beyond the float range
        { "tonalDb", "1e-99999999999 25e-0000000000001 -1.5E+1", true, bands ({ 0, 2.5f, -15 }) },
        { "crestDb", "1e4294967297", false, {} }, // an exponent beyond any int, not wrapped around
        { "confidence", "5e-4294967295", false, {} },
        { "crestDb", "10001", false, {} },
        { "crestDb", "-10000", true, figureIs (&Profile::crestDb, -10000.0f) },
        { "density", "1e300", false, {} },
        { "wetRatio", "-inf", false, {} },
        { "refLoudnessLufs", nullptr, true, [] (const Profile& p) { EXPECT_EQ (p.refLoudnessLufs, -23.0f); } },
        { "refLoudnessLufs", "nan", false, {} },
        { "sibTransientRate", "1000001", false, {} },
        { "sibTransientRate", "999999", true, figureIs (&Profile::sibTransientRate, 999999.0f) },
        { "preDelayHintMs", "-1e6", true, figureIs (&Profile::preDelayHintMs, -1.0e6f) },
        { "voicedFraction", "-0", true, figureIs (&Profile::voicedFraction, 0.0f) },
        { "voicedFraction", "-0.01", false, {} },
        { "voicedFraction", "1.01", false, {} },
        { "voicedSeconds", "-1", false, {} },
        { "noteSeconds", "1000001", false, {} },
        { "activeSeconds", "inf", false, {} },
        { "presetTarget", "<b>Hi!</b> &amp; there", true, targetIs ("bHib amp there") },
        { "presetTarget", longName.c_str(), true, targetIs (std::string (64, 'x')) },
        { "presetTarget", "Caf\xc3\xa9 Na-9", true, targetIs ("Caf Na-9") },
    };

    for (const auto& c : cases)
    {
        // Names the case in failure messages. The null test is needed because adding a null char
        // pointer to a std::string is undefined.
        SCOPED_TRACE (std::string (c.attribute) + " = " + (c.text != nullptr ? c.text : "(absent)"));
        // A fresh sane element for each case, so that the changed attribute alone decides the
        // outcome.
        auto tree = sampleProfile().toValueTree();
        if (c.text == nullptr)
            tree.removeProperty (c.attribute, nullptr);
        else
            tree.setProperty (c.attribute, juce::String::fromUTF8 (c.text), nullptr);

        // Through XML text, as the saved state and the preset extra arrive.
        const auto xml = juce::parseXML (tree.createXml()->toString());
        // ASSERT, because the next line dereferences the pointer.
        ASSERT_NE (xml, nullptr);
        const auto stored = juce::ValueTree::fromXml (*xml);

        auto sentinel = sampleProfile();
        sentinel.presetTarget = "untouched";
        auto target = sentinel;
        EXPECT_EQ (vlk::analysis::acceptedProfile (stored, target), c.accepted);
        // The second reader gets the same tree and must agree with the first: equal fields when
        // accepted, a default profile when refused.
        const auto fromTree = vlk::analysis::profileFromTree (stored);
        if (c.accepted)
        {
            expectUsable (target);
            expectSameStoredFields (target, fromTree);
            if (c.check)
                c.check (target);
        }
        else
        {
            EXPECT_EQ (target.presetTarget, "untouched");
            EXPECT_TRUE (isDefault (fromTree));
        }
    }
}

TEST (ProfileElement, PropertiesThatAreNotTextAreReadSafely)
{
    struct Case
    {
        const char* attribute;
        // A var held directly in the tree skips the XML text, so the readers meet doubles, 64-bit
        // integers, a bool, binary data and an array.
        juce::var value;
        bool accepted;
    };
    const double nan = std::nan ("");
    // The low 32 bits of 1 << 62 are all zero, so a cut to int would turn it into the valid source
    // 0; it must be refused instead. Converting nan or 1.0e300 to int is undefined in C++, so
    // these need a range check before any cast. Accepted cases are only checked for being usable,
    // not for an exact value.
    const Case cases[] {
        { "version", nan, true },
        { "version", 1.0e300, true },
        { "bandBreadth", -1.0e300, true },
        { "bandBreadth", (juce::int64) 1 << 62, true },
        { "source", (juce::int64) 1 << 62, false },
        { "source", nan, false },
        { "tuneStyle", true, true },
        { "confidence", nan, false },
        { "confidence", juce::var (juce::MemoryBlock (4)), false },
        { "tonalDb", 3.5, true },
        { "crestDb", juce::var (juce::Array<juce::var> { 1, 2 }), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute);
        auto tree = sampleProfile().toValueTree();
        tree.setProperty (c.attribute, c.value, nullptr);
        Profile p;
        EXPECT_EQ (vlk::analysis::acceptedProfile (tree, p), c.accepted);
        if (c.accepted)
            expectUsable (p);
    }

    // Only an element named "PROFILE" is read.
    auto renamed = juce::ValueTree ("PROFILES");
    // Copies the properties but not the type name, so the name is the only reason left to refuse
    // the element.
    renamed.copyPropertiesFrom (sampleProfile().toValueTree(), nullptr);
    EXPECT_TRUE (isDefault (vlk::analysis::profileFromTree (renamed)));
    EXPECT_TRUE (isDefault (vlk::analysis::profileFromTree (juce::ValueTree())));
    EXPECT_TRUE (isDefault (Profile::fromValueTree (renamed)));

    // A binary attribute in XML arrives as a memory block and reads as no number.
    auto xml = sampleProfile().toValueTree().createXml();
    // Removed first so that the binary form is the only source of confidence. JUCE decodes an
    // attribute prefixed with base64: and stores it under the name without the prefix.
    xml->removeAttribute ("confidence");
    xml->setAttribute ("base64:confidence", "AAAA");
    EXPECT_TRUE (isDefault (vlk::analysis::profileFromTree (juce::ValueTree::fromXml (*xml))));
}

TEST (ProfileText, PlainOneLineElementsOnly)
{
    const std::string valid = lineOf (sampleProfile());
    // The opening up to the first quote takes 23 characters and the closing 3, hence the 26. The
    // result is exactly 16384 long, the most that is accepted, and the case that inserts one more
    // letter at position 23, inside the value, is refused.
    std::string longest = "<PROFILE presetTarget=\"" + std::string (16384 - 26, 'a') + "\"/>";
    ASSERT_EQ (longest.size(), 16384u);

    // The check looks at the text alone, not at what the attributes mean: unknown names pass, and
    // so does a name far beyond 64 characters. A space must follow PROFILE, which refuses both the
    // bare closed form and PROFILEX, and nothing may stand before or after the single element.
    const struct
    {
        std::string text;
        bool plain;
    } cases[] {
        { valid, true },
        { "<PROFILE />", true },
        { "<PROFILE/>", false },
        { "<PROFILE>", false },
        { "<PROFILEX a=\"1\"/>", false },
        { " <PROFILE a=\"1\"/>", false },
        { "<PROFILE a=\"1\"/> ", false },
        { "<PROFILE a=\"1\"\n/>", false },
        { "<PROFILE a=\"1\tb\"/>", false },
        { "<PROFILE a=\"&amp;\"/>", false },
        { "<PROFILE a=\"1\"/><PROFILE b=\"2\"/>", false },
        { "<PROFILE a=\"<x\"/>", false },
        { "<PROFILE a=\"1\">/>", false },
        { "<PROFILE a=\"!--\"/>", false },
        { "<PROFILE a=\"?\"/>", false },
        { "<PROFILE a=\"\x7f\"/>", false },
        { "<PROFILE a=\"caf\xc3\xa9\"/>", false },
        { std::string ("<PROFILE a=\"\0\"/>", 15), false },
        { longest, true },
        { longest.substr (0, 23) + "a" + longest.substr (23), false },
        { "", false },
    };
    // Cut to 80 characters, as the longest cases would flood the output.
    for (const auto& c : cases)
        EXPECT_EQ (vlk::analysis::profileTextIsPlain (c.text), c.plain) << c.text.substr (0, 80);

    // A preset target filtered on reading always writes plain text again.
    auto tree = sampleProfile().toValueTree();
    // The filter reduces this to "x ok-1", which needs no escaping when written.
    tree.setProperty ("presetTarget", "<x>&\"'!?\xc3\xa9 ok-1", nullptr);
    const auto read = Profile::fromValueTree (tree);
    EXPECT_TRUE (vlk::analysis::profileTextIsPlain (lineOf (read)));
}

// Random damage to stored text and random attribute soups: never a crash, and whatever is
// accepted is a profile the fit can use.
TEST (ProfileText, ReadersSurviveArbitraryXml)
{
    std::mt19937 rng (11);
    const std::string valid = lineOf (sampleProfile());
    // Mixes XML syntax, digits, signs and the letters of inf, nan and the element name, so that
    // edits often give text that is nearly valid.
    const char alphabet[] = "<>/=\" &!?;#x0123456789.-+eEinfaNPROFILE \t\n\xc3\xa9";
    // Returns an index from 0 to n - 1. n must be at least 1, because 0 - 1 wraps around to the
    // largest size_t; this is why the edit loop stops once the text is empty.
    auto pick = [&rng] (size_t n) { return std::uniform_int_distribution<size_t> (0, n - 1) (rng); };
    int accepted = 0;

    for (int i = 0; i < 3000; ++i)
    {
        std::string text = valid;
        const size_t edits = 1 + pick (8);
        for (size_t e = 0; e < edits && ! text.empty(); ++e)
        {
            const size_t at = pick (text.size());
            // The - 1 leaves out the terminator of the array, so no NUL is ever put into the text.
            const char c = alphabet[pick (sizeof (alphabet) - 1)];
            switch (pick (3))
            {
                case 0:
                    text[at] = c;
                    break;
                case 1:
                    text.insert (at, 1, c);
                    break;
                default:
                    // Removes one to four characters; near the end of the text erase stops at the
                    // last one.
                    text.erase (at, 1 + pick (4));
                    break;
            }
        }

        Profile viaLine;
        if (vlk::analysis::acceptedProfileLine (text, viaLine))
        {
            ++accepted;
            expectUsable (viaLine);
        }
        // The XML path of the saved state, without the plain-text gate.
        if (auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size())))
        {
            const auto p = vlk::analysis::profileFromTree (juce::ValueTree::fromXml (*xml));
            // A confidence above zero tells an accepted profile from the default one returned on
            // refusal, which would not pass as usable.
            if (p.confidence > 0.0f)
                expectUsable (p);
        }
    }
    // Without this bound the loop would also pass if the reader refused each text.
    EXPECT_GT (accepted, 100); // many edits land in harmless places

    const char* names[] { "version",   "source",      "confidence",     "tonalDb",      "crestDb",
                          "tuneStyle", "bandBreadth", "voicedFraction", "presetTarget", "refLoudnessLufs" };
    // Edge forms of numbers: not finite, beyond or below the double range, hexadecimal, leading
    // spaces, a missing digit on one side of the point, and the smallest int. They are paired with
    // names at random, so a number may land in presetTarget, where its letters and digits are
    // simply a name.
    const char* values[] { "nan",         "inf",   "-inf", "1e999",  "-0",       "0x10",
                           "  7",         "2.",    ".5e1", "1e-400", "\xc3\xa9", "99999999999999999999",
                           "-2147483648", "1 2 3", "",     "<&>" };
    int acceptedTrees = 0;
    for (int i = 0; i < 2000; ++i)
    {
        auto tree = sampleProfile().toValueTree();
        // Sets one to four attributes. The same name can be drawn twice, in which case the later
        // value replaces the earlier one.
        for (size_t n = 1 + pick (4); n > 0; --n)
            tree.setProperty (names[pick (std::size (names))],
                              juce::String::fromUTF8 (values[pick (std::size (values))]), nullptr);
        const auto p = vlk::analysis::profileFromTree (tree);
        if (p.confidence > 0.0f)
        {
            ++acceptedTrees;
            expectUsable (p);
        }
    }
    EXPECT_GT (acceptedTrees, 100); // so the soups reach the accepted path, not only the refusals
}
