// The preset text format: frozen bytes, round trips, the reader's and writer's edge cases.
#include "shared/presets/PresetFormat.h"
#include "PresetTestSupport.h"
#include "shared/presets/PresetName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>

using namespace ostrel::presets;
using ostrel::presets::test::header;
using ostrel::presets::test::withEnd;

namespace
{
// Copies the bit pattern unchanged, which a numeric conversion would not do. It can therefore
// yield NaN, infinities and subnormals as well, and callers that need a finite value must check
// the result.
float fromBits (std::uint32_t bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

// Has to stay in step with the golden file: a changed name, value or order here makes the writer's
// bytes differ from the stored ones.
Preset goldenPreset()
{
    Preset p;
    p.product = "Vlk1";
    // One three-byte and one four-byte UTF-8 character, so the frozen bytes cover more than ASCII
    // names.
    p.name = "Lead Vocal \xE2\x80\x93 Warm \xF0\x9D\x84\x9E";
    // The values cover what a decimal format tends to lose: minus zero, a fraction without a short
    // decimal form and the smallest positive subnormal. 1.5 lies above 1, so the format must not
    // clamp values to a range of 0 to 1.
    p.params = { { "inGain", 0.5f },
                 { "eq1Freq", 1.0f },
                 { "tuneThroat", 0.0f },
                 { "satTone", -0.0f },
                 { "matchAmount", fromBits (0x3f2aaaab) },
                 { "dlyTone", 1.5f },
                 { "limCeiling", fromBits (0x00000001) } };
    // The second value mixes a backslash, line breaks, a tab and a two-byte character. The third
    // is empty, which is a valid value and must not be dropped.
    p.extras = { { "profile", "<PROFILE version=\"2\" confidence=\"0.85\"/>" },
                 { "fitTone", "Body up 2 dB\\low\n\ttab\r\x7f \xC3\xA9" },
                 { "fitTune", "" } };
    return p;
}

std::string goldenBytes()
{
    return ostrel::presets::test::readFile (std::string (VLK_PRESET_TEST_DATA) + "/Golden Lead.olpreset");
}

// Plain UTF-8 encoding, with the lead byte chosen by the size of the code point. For 0xE9 the
// second branch adds 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. It does not reject surrogates or
// values above 0x10FFFF, so the caller has to keep them out.
std::string appendCodePoint (std::string s, char32_t c)
{
    if (c < 0x80)
        s += static_cast<char> (c);
    else if (c < 0x800)
    {
        s += static_cast<char> (0xC0 | (c >> 6));
        s += static_cast<char> (0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        s += static_cast<char> (0xE0 | (c >> 12));
        s += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char> (0x80 | (c & 0x3F));
    }
    else
    {
        s += static_cast<char> (0xF0 | (c >> 18));
        s += static_cast<char> (0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char> (0x80 | (c & 0x3F));
    }
    return s;
}

// Names of 1 to 64 code points from every UTF-8 length, mostly four-byte ones.
std::string randomName (std::mt19937& rng)
{
    // Kinds 0, 1 and 2 each pick one of the shorter encodings; the other seven of ten fall to the
    // default case with four bytes.
    std::uniform_int_distribution<int> count (1, 64), kind (0, 9);
    std::string name;
    const int n = count (rng);
    for (int i = 0; i < n; ++i)
    {
        char32_t c = 0;
        // A refused code point is drawn again together with its kind. Surrogates have no valid
        // UTF-8 form, and leaving out the full stop means that a name of nothing but full stops,
        // which validation refuses, cannot come up.
        do
        {
            switch (kind (rng))
            {
                case 0:
                    // Starts at 0x21 and not at the space 0x20, since a name with a space at
                    // either end would count as untrimmed and the writer would refuse it.
                    c = std::uniform_int_distribution<char32_t> (0x21, 0x7E) (rng);
                    break;
                case 1:
                    c = std::uniform_int_distribution<char32_t> (0xA0, 0x7FF) (rng);
                    break;
                case 2:
                    c = std::uniform_int_distribution<char32_t> (0x800, 0xFFFD) (rng);
                    break;
                default:
                    c = std::uniform_int_distribution<char32_t> (0x10000, 0x10FFFF) (rng);
                    break;
            }
        } while ((c >= 0xD800 && c <= 0xDFFF) || detail::isRefusedCodePoint (c) || c == '.');
        name = appendCodePoint (name, c);
    }
    return name;
}

// Draws only what the writer accepts, so a failed serialize in the round trip is a real failure
// and not an unlucky draw. The upper bounds of 128 bytes for an id, 64 for a key and 16 extras are
// the format's own limits.
Preset randomPreset (std::mt19937& rng)
{
    Preset p;
    p.product = "Vlk1";
    p.name = randomName (rng);

    std::uniform_int_distribution<int> params (0, 200), idLength (1, 128), printable (0x21, 0x7E), extras (0, 16),
        valueLength (0, 600), byte (0, 255);
    std::uniform_int_distribution<std::uint32_t> bits;
    std::set<std::string> ids;
    for (int i = params (rng); i > 0; --i)
    {
        // Printable characters without the space, because a space separates the id from its value
        // on a p line.
        std::string id;
        for (int n = idLength (rng); n > 0; --n)
            id += static_cast<char> (printable (rng));
        float value;
        // The draw covers the full 32-bit range, in which 1 pattern in 256 has the exponent of
        // infinity or NaN. Those are drawn again, as the format takes finite values only.
        do
            value = fromBits (bits (rng));
        while (! std::isfinite (value));
        // The set spots a repeated id, which is then skipped, since the writer refuses duplicates.
        // The preset may therefore hold fewer parameters than the number drawn.
        if (ids.insert (id).second)
            p.params.emplace_back (id, value);
    }

    const std::string keyAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
    std::set<std::string> keys;
    for (int i = extras (rng); i > 0; --i)
    {
        std::string key;
        for (int n = std::uniform_int_distribution<int> (1, 64) (rng); n > 0; --n)
            key += keyAlphabet[std::uniform_int_distribution<std::size_t> (0, keyAlphabet.size() - 1) (rng)];
        std::string value;
        // Any byte may occur, including zero and invalid UTF-8: an extra's value is treated as
        // bytes, unlike a name.
        for (int n = valueLength (rng); n > 0; --n)
            value += static_cast<char> (byte (rng));
        if (keys.insert (key).second)
            p.extras.emplace_back (key, value);
    }
    return p;
}

// Copies the preset out even when parsing failed, so a caller sees whatever the parser left in it.
// Product "Vlk1" is fixed, which is why a text for another product gives code 9.
Result read (const std::string& text, Preset* out = nullptr)
{
    Preset p;
    auto r = parsePreset (text, "Vlk1", p);
    if (out != nullptr)
        *out = p;
    return r;
}
} // namespace

TEST (PresetFormat, GoldenFileFreezesTheBytes)
{
    const auto golden = goldenBytes();
    ASSERT_FALSE (golden.empty());

    std::string text;
    // The writer and the reader are each held against the stored file. A change made to both in
    // the same way would still pass a round trip, but not this.
    ASSERT_TRUE (serialize (goldenPreset(), text).ok());
    EXPECT_EQ (text, golden);

    Preset parsed;
    ASSERT_TRUE (read (golden, &parsed).ok());
    EXPECT_EQ (parsed, goldenPreset());
    // Minus zero and zero compare equal as floats, so the sign of satTone, the fourth parameter,
    // needs its own check.
    EXPECT_TRUE (std::signbit (parsed.params[3].second));
}

TEST (PresetFormat, RandomPresetsRoundTripExactly)
{
    // The fixed seed makes the index printed on a failure lead back to the same preset on the next
    // run.
    std::mt19937 rng (20240611);
    for (int i = 0; i < 300; ++i)
    {
        const auto preset = randomPreset (rng);
        std::string text;
        ASSERT_TRUE (serialize (preset, text).ok()) << i;

        Preset parsed;
        const auto r = read (text, &parsed);
        ASSERT_TRUE (r.ok()) << i << ": " << r.message;
        ASSERT_EQ (parsed.name, preset.name);
        ASSERT_EQ (parsed.extras, preset.extras);
        ASSERT_EQ (parsed.params.size(), preset.params.size());
        for (std::size_t k = 0; k < preset.params.size(); ++k)
        {
            ASSERT_EQ (parsed.params[k].first, preset.params[k].first);
            // Compares the bits, since == would accept a zero with the wrong sign.
            ASSERT_EQ (std::memcmp (&parsed.params[k].second, &preset.params[k].second, 4), 0);
        }

        // Writing the parsed preset again must give the same text, so a preset has one written
        // form and reading loses nothing that the writer uses.
        std::string again;
        ASSERT_TRUE (serialize (parsed, again).ok());
        ASSERT_EQ (again, text);
    }
}

TEST (PresetFormat, ExtrasKeepEveryByteValue)
{
    std::string all;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char> (b);
    Preset p;
    p.product = "Vlk1";
    p.name = "Bytes";
    p.extras = { { "all", all }, { "twice", all + all }, { "empty", "" } };

    std::string text;
    ASSERT_TRUE (serialize (p, text).ok());
    // The value contains both bytes, so their absence from the text shows that they are written as
    // escapes.
    EXPECT_EQ (text.find ('\r'), std::string::npos);
    EXPECT_EQ (text.find ('\0'), std::string::npos);

    Preset parsed;
    ASSERT_TRUE (read (text, &parsed).ok());
    EXPECT_EQ (parsed, p);
}

TEST (PresetFormat, ReaderEdgeCases)
{
    // Closes each text with a matching end line. Without it, every case would fail on its checksum
    // and the fault it is meant to show would go untested.
    const auto body = [] (std::string params, std::string extras = "extras 0\n")
    { return withEnd (header() + params + extras); };
    // 3f800000 is the bit pattern of 1.0. The cases about extras use this valid block, so that
    // their fault lies in the extras alone.
    const std::string one = "params 1\np a 3f800000\n";

    struct Case
    {
        const char* what;
        std::string text;
        int code;
        const char* message;
    };
    const std::string lf = "\n";
    // Code 0 is success, 8 a text that is damaged or no preset, 9 another product and 10 a newer
    // format. Counts may carry leading zeros, so "007" asks for seven lines, but a value needs
    // exactly eight digits. The version is judged before what follows it: the text for version
    // 999999 has no name, params or extras line and still gives 10.
    const Case cases[] {
        { "no params, no extras", body ("params 0\n"), 0, "" },
        { "one-digit values", body ("params 007\np a 0\np b 0\np c 0\np d 0\np e 0\np f 0\np g 0\n"), 8,
          message::damaged },
        { "leading zeros in the count, seven lines",
          body ("params 007\np a 00000000\np b 00000000\np c 00000000\np d 00000000\np e 00000000\np f 00000000\n"
                "p g 00000000\n"),
          0, "" },
        { "leading zeros in the version", withEnd ("OSTREL-PRESET 0001\nproduct Vlk1\nname Lead\nparams 0\nextras 0\n"),
          0, "" },
        { "version 2", withEnd ("OSTREL-PRESET 2\nproduct Vlk1\nname Lead\nparams 0\nextras 0\n"), 10,
          message::newerFormat },
        { "version 999999", withEnd ("OSTREL-PRESET 999999\nproduct Vlk1\n"), 10, message::newerFormat },
        { "version 0", withEnd ("OSTREL-PRESET 0\nproduct Vlk1\nname Lead\nparams 0\nextras 0\n"), 8,
          message::notOstrel },
        { "seven-digit version", withEnd ("OSTREL-PRESET 0000001\nproduct Vlk1\nname Lead\nparams 0\nextras 0\n"), 8,
          message::notOstrel },
        { "other magic", withEnd ("OSTREL-PRESETS 1\nproduct Vlk1\nname Lead\nparams 0\nextras 0\n"), 8,
          message::notOstrel },
        { "empty file", "", 8, message::notOstrel },
        { "another product", withEnd (header ("Lead", "Othr") + "params 0\nextras 0\n"), 9, message::otherProduct },
        { "bad product code", withEnd (header ("Lead", "Vl k") + "params 0\nextras 0\n"), 8, message::damaged },
        { "product of 17 bytes", withEnd (header ("Lead", "ABCDEFGHIJKLMNOPQ") + "params 0\nextras 0\n"), 8,
          message::damaged },
        { "untrimmed name", withEnd (header (" Lead") + "params 0\nextras 0\n"), 8, message::damaged },
        { "name with a tab", withEnd (header ("Le\tad") + "params 0\nextras 0\n"), 8, message::damaged },
        { "minus zero", body ("params 1\np a 80000000\n"), 0, "" },
        { "upper-case value digits", body ("params 1\np a 3F800000\n"), 8, message::damaged },
        { "NaN", body ("params 1\np a 7fc00000\n"), 8, message::damaged },
        { "infinity", body ("params 1\np a 7f800000\n"), 8, message::damaged },
        { "seven value digits", body ("params 1\np a 3f80000\n"), 8, message::damaged },
        { "id of 128 bytes", body ("params 1\np " + std::string (128, 'i') + " 00000000\n"), 0, "" },
        { "id of 129 bytes", body ("params 1\np " + std::string (129, 'i') + " 00000000\n"), 8, message::damaged },
        { "empty id", body ("params 1\np  00000000\n"), 8, message::damaged },
        { "same id twice", body ("params 2\np a 00000000\np a 00000000\n"), 8, message::damaged },
        { "one p line fewer", body ("params 2\np a 00000000\n"), 8, message::damaged },
        { "4097 params", body ("params 4097\n"), 8, message::damaged },
        { "17 extras", body ("params 0\n", "extras 17\n"), 8, message::damaged },
        { "escapes", body (one, "extras 1\nx k a\\\\b\\n\\x09\n"), 0, "" },
        { "empty extra", body (one, "extras 1\nx k \n"), 0, "" },
        { "extra without separator", body (one, "extras 1\nx k\n"), 8, message::damaged },
        { "upper-case X escape", body (one, "extras 1\nx k \\X09\n"), 8, message::damaged },
        { "x and one digit at the end", body (one, "extras 1\nx k \\x0\n"), 8, message::damaged },
        { "backslash at the end", body (one, "extras 1\nx k a\\\n"), 8, message::damaged },
        { "unknown escape", body (one, "extras 1\nx k \\q\n"), 8, message::damaged },
        { "x and a non-hexadecimal digit", body (one, "extras 1\nx k \\x0g\n"), 8, message::damaged },
        { "upper-case hexadecimal escape", body (one, "extras 1\nx k \\x0A\n"), 8, message::damaged },
        { "escape the writer never writes", body (one, "extras 1\nx k \\x41\n"), 8, message::damaged },
        { "raw tab the writer escapes", body (one, "extras 1\nx k a\tb\n"), 8, message::damaged },
        { "same key twice", body (one, "extras 2\nx k a\nx k b\n"), 8, message::damaged },
        { "key outside its alphabet", body (one, "extras 1\nx k/y a\n"), 8, message::damaged },
        { "key of 65 bytes", body (one, "extras 1\nx " + std::string (65, 'k') + " a\n"), 8, message::damaged },
        { "empty line before the end line", withEnd (header() + "params 0\nextras 0\n\n"), 8, message::damaged },
        { "empty line after the end line", body ("params 0\n") + lf, 8, message::damaged },
        { "no final line feed", body ("params 0\n").substr (0, body ("params 0\n").size() - 1), 8, message::damaged },
        { "upper-case checksum",
          []
          {
              auto t = withEnd (header() + "params 0\nextras 0\n");
              // The last 17 bytes are the 16 checksum digits and the line feed; toupper leaves the
              // line feed and the digits 0 to 9 as they are.
              for (auto i = t.size() - 17; i < t.size(); ++i)
                  t[i] = static_cast<char> (std::toupper (t[i]));
              return t;
          }(),
          8, message::damaged },
        { "wrong checksum", header() + "params 0\nextras 0\nend 0123456789abcdef\n", 8, message::damaged },
        { "carriage returns",
          []
          {
              std::string t;
              // The end line is computed first and the carriage returns are put in afterwards, as
              // a text-mode transfer would do.
              for (char c : withEnd (header() + "params 0\nextras 0\n"))
              {
                  if (c == '\n')
                      t += '\r';
                  t += c;
              }
              return t;
          }(),
          8, message::damaged },
        { "zero byte", body ("params 0\n", "extras 1\nx k a") + std::string (1, '\0'), 8, message::damaged },
    };

    for (const auto& c : cases)
    {
        const auto r = read (c.text);
        EXPECT_EQ (r.code, c.code) << c.what;
        EXPECT_EQ (r.message, c.message) << c.what;
    }

    Preset parsed;
    // Acceptance alone does not show that the values were read correctly, so one text is also
    // checked for content. Its count "002" means two parameters.
    ASSERT_TRUE (
        read (body ("params 002\np a 00000000\np b 3f800000\n", "extras 1\nx k a\\\\b\\n\\x09\n"), &parsed).ok());
    EXPECT_EQ (parsed.params.size(), 2u);
    // In the file the value reads a, two backslashes, b, \n and \x09. The reader turns these into
    // one backslash, a line feed and a tab.
    EXPECT_EQ (parsed.extras[0].second, "a\\b\n\t");
}

TEST (PresetFormat, WriterEdgeCases)
{
    // Starts from a preset the writer accepts and lets the edit spoil one thing, so the code and
    // message belong to that edit.
    const auto make = [] (auto edit)
    {
        Preset p;
        p.product = "Vlk1";
        p.name = "Lead";
        edit (p);
        return p;
    };
    struct Case
    {
        const char* what;
        Preset preset;
        int code;
        std::string message;
    };
    const float nan = std::nanf ("");
    // Code 1 marks a bad name, 7 too many entries or an extra that the format cannot take, and 8 a
    // bad product, a bad parameter or a repeated key. The message for a single bad entry ends with
    // its id or key, so the user can be told which one it was.
    const Case cases[] {
        { "empty product", make ([] (Preset& p) { p.product = ""; }), 8, message::badProduct },
        { "product with a space", make ([] (Preset& p) { p.product = "V 1"; }), 8, message::badProduct },
        { "untrimmed name", make ([] (Preset& p) { p.name = " Lead "; }), 1, message::untrimmed },
        { "empty name", make ([] (Preset& p) { p.name = ""; }), 1, message::needsName },
        { "4097 params",
          make (
              [] (Preset& p) {
                  // These ids are all the same, yet the expected message is about the number of
                  // settings: the count has to be checked before duplicates.
                  p.params.assign (4097, { "a", 0.0f });
              }),
          7, message::tooManySettings },
        { "17 extras",
          make (
              [] (Preset& p) {
                  p.extras.assign (17, { "k", "" });
              }),
          7, message::tooManySettings },
        { "id with a space",
          make (
              [] (Preset& p) {
                  p.params = { { "a b", 0.0f } };
              }),
          8, std::string (message::parameterNotSaved) + "a b" },
        { "NaN value",
          make (
              [=] (Preset& p) {
                  // The lambda captures the NaN by value, as it comes from a function call and is
                  // no compile-time constant.
                  p.params = { { "a", nan } };
              }),
          8, std::string (message::parameterNotSaved) + "a" },
        { "infinite value",
          make (
              [] (Preset& p) {
                  p.params = { { "a", INFINITY } };
              }),
          8, std::string (message::parameterNotSaved) + "a" },
        { "same id twice",
          make (
              [] (Preset& p) {
                  p.params = { { "a", 0.0f }, { "a", 1.0f } };
              }),
          8, std::string (message::parameterNotSaved) + "a" },
        { "key outside its alphabet",
          make (
              [] (Preset& p) {
                  p.extras = { { "k!", "" } };
              }),
          7, std::string (message::extraNotSaved) + "k!" },
        { "value of 524289 bytes",
          make (
              [] (Preset& p) {
                  // One byte more than the 512 KiB, or 524288 bytes, that a single value may have.
                  p.extras = { { "k", std::string (524289, 'v') } };
              }),
          7, std::string (message::extraNotSaved) + "k" },
        { "same key twice",
          make (
              [] (Preset& p) {
                  p.extras = { { "k", "a" }, { "k", "b" } };
              }),
          8, std::string (message::extraNotSaved) + "k" },
    };
    for (const auto& c : cases)
    {
        std::string text;
        const auto r = serialize (c.preset, text);
        EXPECT_EQ (r.code, c.code) << c.what;
        EXPECT_EQ (r.message, c.message) << c.what;
    }

    std::string text;
    ASSERT_TRUE (
        serialize (make (
                       [] (Preset& p)
                       {
                           p.params = { { "one", 1.0f }, { "half", 0.5f }, { "zero", 0.0f }, { "minusZero", -0.0f } };
                           p.extras = { { "k", "a\\b\n\t" } };
                       }),
                   text)
            .ok());
    // Looking for the four lines as one piece also checks that parameters are written in the order
    // of the vector, not sorted by id.
    EXPECT_NE (text.find ("p one 3f800000\np half 3f000000\np zero 00000000\np minusZero 80000000\n"),
               std::string::npos);
    EXPECT_NE (text.find ("\nx k a\\\\b\\n\\x09\n"), std::string::npos);
}

TEST (PresetFormat, SizeLimitBeforeTheEndLine)
{
    // Two extras fill the text before the end line to an exact size.
    const auto sized = [] (std::size_t target)
    {
        Preset p;
        p.product = "Vlk1";
        p.name = "Big";
        // The first value already has the largest size allowed, so the second has to supply the
        // rest of the text.
        p.extras = { { "a", std::string (524288, 'a') }, { "b", "" } };
        std::string text;
        serialize (p, text);
        // The end line has 21 bytes: "end ", 16 digits and a line feed. What remains for this
        // preset is 66 bytes of header, counts and line prefixes. For a target of 1048544 the
        // second value gets 1048544 - 66 - 524288 = 524190 bytes, within its own limit. Neither
        // letter is escaped, so each adds exactly one byte.
        const auto overhead = text.size() - 21 - 524288; // everything but the end line and the values
        p.extras[1].second.assign (target - overhead - 524288, 'b');
        return p;
    };

    std::string text;
    ASSERT_TRUE (serialize (sized (1048544), text).ok());
    // The limit of 1048544 bytes, 1 MiB less 32, counts the text before the end line; the 21 bytes
    // of that line come on top.
    EXPECT_EQ (text.size(), 1048544u + 21u);
    Preset parsed;
    EXPECT_TRUE (read (text, &parsed).ok());

    // One byte more is refused although both values are still within their own limits, so this
    // failure comes from the total.
    const auto r = serialize (sized (1048545), text);
    EXPECT_EQ (r.code, 7);
    EXPECT_EQ (r.message, message::presetTooLarge);

    // The reader refuses what the writer would not write.
    auto tooLong = header ("Big") + "params 0\nextras 2\nx a " + std::string (524288, 'a') + "\nx b ";
    // The subtracted 1 leaves room for the line feed, so the text has exactly 1048545 bytes before
    // its end line.
    tooLong += std::string (1048545 - tooLong.size() - 1, 'b') + "\n";
    ASSERT_EQ (tooLong.size(), 1048545u);
    EXPECT_EQ (read (withEnd (tooLong)).code, 8);
}

TEST (PresetFormat, ChangingAnyByteGivesTheDamagedCode)
{
    const auto golden = goldenBytes();
    // "OSTREL-PRESET " has 14 characters, so the first '1' in the file is the version digit at
    // index 14.
    const auto versionDigit = golden.find ('1');
    ASSERT_EQ (versionDigit, 14u);

    int newer = 0;
    for (std::size_t i = 0; i < golden.size(); ++i)
    {
        // Starting at 1 leaves out the xor that changes nothing; 1 to 255 turn the byte into each
        // of its other values once.
        for (int x = 1; x < 256; ++x)
        {
            auto changed = golden;
            changed[i] = static_cast<char> (changed[i] ^ x);
            const auto r = read (changed);
            // A version digit of 2 to 9 is what a newer file looks like; the rest of such a file
            // cannot be judged by this reader.
            if (i == versionDigit && changed[i] >= '2' && changed[i] <= '9')
            {
                EXPECT_EQ (r.code, 10);
                ++newer;
                continue;
            }
            // A checksum failure outranks a product mismatch: changing "Vlk1" to "Vlk2" gives 8
            // here and not 9. The version is the exception, because a newer format may compute or
            // place its checksum differently.
            ASSERT_EQ (r.code, 8) << "byte " << i << " xor " << x;
        }
    }
    // One for each digit from '2' to '9'. For example, '1' xor 3 gives '2'.
    EXPECT_EQ (newer, 8);

    // Cutting the file short anywhere is damage too.
    for (std::size_t n = 0; n < golden.size(); ++n)
        ASSERT_EQ (read (golden.substr (0, n)).code, 8) << n;
}

TEST (PresetFormat, HeaderReaderStopsAfterTheNameLine)
{
    const auto golden = goldenBytes();
    std::size_t pos = 0;
    std::string product, name;
    // The first 60 bytes hold the three header lines, which take 59, and one byte of the next
    // line. No checksum can be verified from them, so names can be read from the start of a file
    // without the rest.
    ASSERT_TRUE (detail::parseHeaderLines (golden.substr (0, 60), pos, product, name).ok());
    EXPECT_EQ (product, "Vlk1");
    EXPECT_EQ (name, goldenPreset().name);
    // The position is left on the first byte after the name line, where reading of the parameters
    // can go on.
    EXPECT_EQ (golden.substr (pos, 9), "params 7\n");

    std::string_view line;
    pos = 0;
    // The position moves past the line feed while the line is returned without it. The second call
    // therefore starts at "b".
    EXPECT_TRUE (detail::nextLine ("a\nb", pos, line));
    EXPECT_EQ (line, "a");
    EXPECT_FALSE (detail::nextLine ("a\nb", pos, line)); // a last line without its line feed is no line
}

TEST (PresetNames, Validation)
{
    struct Case
    {
        std::string name;
        int code;
        const char* message;
        std::string cleaned;
    };
    std::string sixtyFour, sixtyFive;
    // Makes 256 bytes but 64 code points. This name is accepted and one more letter is refused, so
    // the limit counts code points, not bytes.
    for (int i = 0; i < 64; ++i)
        sixtyFour += "\xF0\x9F\x8E\xA4"; // four bytes each
    sixtyFive = sixtyFour + "a";

    // The literal is split before "B" because a hexadecimal escape takes in every hexadecimal
    // digit that follows, and B is one. ". ." is accepted, since its inner space means that it
    // does not consist of full stops alone.
    const Case cases[] {
        { "Lead", 0, "", "Lead" },
        { "  Lead Vox  ", 0, "", "Lead Vox" },
        { sixtyFour, 0, "", sixtyFour },
        { sixtyFive, 1, message::nameTooLong, "" },
        { "", 1, message::needsName, "" },
        { "    ", 1, message::needsName, "" },
        { "...", 1, message::onlyFullStops, "" },
        { ". .", 0, "", ". ." },
        { "A\xE2\x80\x8F", 1, message::controlCharacters, "" },    // U+200F
        { "\xEF\xBB\xBFLead", 1, message::controlCharacters, "" }, // U+FEFF
        { "A\xD8\x9C", 1, message::controlCharacters, "" },        // U+061C
        { "A\xE2\x81\xA6", 1, message::controlCharacters, "" },    // U+2066
        { "A\xC2\x85", 1, message::controlCharacters, "" },        // U+0085
        { "a\tb", 1, message::controlCharacters, "" },
        { "a\x7F", 1, message::controlCharacters, "" },
        { "A\xC2\xA0"
          "B",
          0, "",
          "A\xC2\xA0"
          "B" },                                              // U+00A0 is allowed
        { "\tLead", 1, message::controlCharacters, "" },      // only U+0020 is trimmed
        { "\xC0\xAF", 1, message::notValidText, "" },         // overlong
        { "\xED\xA0\x80", 1, message::notValidText, "" },     // surrogate
        { "\xF4\x90\x80\x80", 1, message::notValidText, "" }, // above U+10FFFF
        { "\xE2\x80", 1, message::notValidText, "" },         // cut off
        { "\x80", 1, message::notValidText, "" },
        { "\xF8\x88\x80\x80\x80", 1, message::notValidText, "" },
    };
    for (const auto& c : cases)
    {
        // The old content must be gone after a failure, so that a caller cannot go on with the
        // name of an earlier call.
        std::string cleaned = "stale";
        const auto r = validateName (c.name, cleaned);
        EXPECT_EQ (r.code, c.code) << c.name;
        EXPECT_EQ (r.message, c.message) << c.name;
        EXPECT_EQ (cleaned, c.cleaned) << c.name;
    }
}

TEST (PresetNames, DisplayTextIsStrictUtf8WithoutControls)
{
    // Empty text may be displayed, although an empty name is refused: this check looks at the
    // characters, not at the length.
    EXPECT_TRUE (isDisplayText (""));
    EXPECT_TRUE (isDisplayText ("Tone: body +2 dB, air \xE2\x80\x93 soft \xF0\x9F\x8E\xA4"));
    EXPECT_FALSE (isDisplayText ("line\nbreak"));
    // Split for the same reason as above: "e" would be read as part of the hexadecimal escape.
    EXPECT_FALSE (isDisplayText ("\xE2\x80\xAE"
                                 "evil")); // right-to-left override
    EXPECT_FALSE (isDisplayText ("\xC3"));
    // The explicit length keeps the zero byte. Built from the literal alone, the string would end
    // at "a" and be valid.
    EXPECT_FALSE (isDisplayText (std::string ("a\0b", 3)));
}
