/*
 * Pins down the rules an update answer must pass before it is used: how versions compare, which
 * texts and addresses are accepted, where a redirect may lead, and which bytes may reach the JSON
 * parser. The functions are called directly with literal input, so no server, settings or clock is
 * involved. Most limits are tested as a pair, the last value accepted and the first one refused,
 * so moving a limit means moving both halves.
 */
#include "shared/updates/AnswerReader.h"
#include "shared/updates/ServiceAddress.h"
#include "shared/updates/VersionOrder.h"

#include <gtest/gtest.h>

namespace detail = ostrel::updates::detail;

TEST (VersionOrder, NumericPartsOfAnyLengthThenText)
{
    // Newer is strict, so equal versions give false. The longest pair is ten times 2^64 and one
    // less: neither fits 64 bits, and wrapped to 64 bits they would become 0 and the largest
    // value, which reverses the order.
    const struct
    {
        const char* latest;
        const char* current;
        bool newer;
    } cases[] = {
        { "1.3.0", "1.2.2", true },
        { " 1.2.10 ", "1.2.2", true }, // numeric parts: 10 > 2
        { "1.2.2", "1.2.2", false },
        { "1.2", "1.2.2", false },   // the missing part counts as 0
        { "1.2.0", "1.2", false },   // and the other way round
        { "1.2.2b", "1.2.2", true }, // "2b" against "2" as text
        { "1.2.2", "1.2.2b", false },
        { "1.10", "1.9", true },
        { "01.2", "1.2", false }, // leading zeros are the same number
        { "99999999999999999999", "1", true },
        { "1", "99999999999999999999", false },
        { "184467440737095516160", "184467440737095516159", true },
        { "1..2", "1.0.2", false }, // an empty part is text, and "" sorts before "0"
        { "1.a", "1.9", true },     // text, code point by code point
        { "", "1.2.2", false },
        { "1.3", " ", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (detail::isNewerVersion (c.latest, c.current), c.newer) << c.latest << " vs " << c.current;
}

TEST (AnswerTexts, VersionsAndWebAddresses)
{
    // The last text has 32 characters, the longest accepted; the refused list holds one of 33.
    for (const auto* ok : { "1.3.0", "2", "1.3.0-beta+7", "v1", "12345678901234567890123456789012" })
        EXPECT_TRUE (detail::isVersionText (ok)) << ok;
    for (const auto* bad : { "", "1.3 beta", "1.3\x07", "Object 0x1234", "123456789012345678901234567890123", "1/2" })
        EXPECT_FALSE (detail::isVersionText (bad)) << bad;
    // Well-formed UTF-8 is not enough: the accented letter is refused in a version.
    EXPECT_FALSE (detail::isVersionText (juce::String::fromUTF8 ("1.3\xc3\xa9")));

    // The check is about form: shell characters may stand in an address, while quotes, spaces and
    // angle brackets may not.
    for (const auto* ok : { "https://ostrel.example/p", "HTTPS://ostrel.example", "https://x/$(touch$IFS.M)",
                            "https://x/a?b=c&d=%20#frag" })
        EXPECT_TRUE (detail::isWebAddress (ok)) << ok;
    for (const auto* bad :
         { "", "http://ostrel.example/p", "javascript:alert(1)", "https://", "https:///path", "https://x/a b",
           "https://x/it's", "https://x/\"q\"", "https://x/<tag>", "file:///etc/passwd" })
        EXPECT_FALSE (detail::isWebAddress (bad)) << bad;
    // The prefix has 10 characters, so 2038 more make 2048, the longest accepted address; 2049 is
    // refused.
    EXPECT_TRUE (detail::isWebAddress ("https://x/" + juce::String::repeatedString ("a", 2038)));
    EXPECT_FALSE (detail::isWebAddress ("https://x/" + juce::String::repeatedString ("a", 2039)));
}

TEST (ServiceAddress, HttpsOrLoopbackHttpAndRedirectsThatStaySo)
{
    for (const auto* ok :
         { "https://updates.ostrel.example/api/updates", "HTTPS://X.example:8443/api/updates",
           "http://127.0.0.1:8080/api/updates", "http://localhost/api/updates", "http://[::1]:9000/api/updates" })
        EXPECT_TRUE (detail::isServiceAddress (ok)) << ok;
    for (const auto* bad : { "", "http://ostrel.example/api/updates", "http://127.0.0.1@evil.example/api",
                             "https://user@ostrel.example/api", "ftp://ostrel.example/api", "https://",
                             "https://x:port/api", "https://x y/api", "http://127.0.0.2/api", "/api/updates" })
        EXPECT_FALSE (detail::isServiceAddress (bad)) << bad;

    const juce::String secure = "https://a.example/api/updates?product=Vlk1";
    const juce::String local = "http://127.0.0.1:5000/api/updates";
    // A path starting with one slash keeps the scheme, host and port it came from; two slashes
    // keep just the scheme. From local http a redirect may stay on this machine or go up to https.
    const struct
    {
        juce::String from;
        const char* location;
        const char* expected; // nullptr: not followed
    } cases[] = {
        { secure, "/moved", "https://a.example/moved" },
        { secure, "https://b.example/x?y=1", "https://b.example/x?y=1" },
        { secure, "//b.example/z", "https://b.example/z" },
        { secure, "http://b.example/x", nullptr },
        { secure, "http://127.0.0.1/x", nullptr }, // no step down from https, not even to this machine
        { secure, "relative/path", nullptr },
        { secure, "", nullptr },
        { secure, "https://b.example/a b", nullptr },
        { local, "/r1", "http://127.0.0.1:5000/r1" },
        { local, "http://localhost:6000/x", "http://localhost:6000/x" },
        { local, "https://b.example/x", "https://b.example/x" },
        { local, "http://example.com/api/updates", nullptr },
    };
    for (const auto& c : cases)
    {
        const auto target = detail::redirectTarget (c.from, c.location);
        if (c.expected == nullptr)
            EXPECT_FALSE (target.has_value()) << c.from << " -> " << c.location;
        else
            EXPECT_EQ (target.value_or ("(none)"), c.expected) << c.from << " -> " << c.location;
    }

    // Scheme, host and port stay and the path is replaced; an address that is no valid service
    // address gives an empty text.
    EXPECT_EQ (detail::downloadsPageOf ("https://ostrel.example:8443/api/updates"),
               "https://ostrel.example:8443/downloads");
    EXPECT_EQ (detail::downloadsPageOf (""), "");
    EXPECT_EQ (detail::downloadsPageOf ("http://ostrel.example/api/updates"), "");
}

TEST (AnswerReader, RefusesWhatTheJsonReaderCannotTakeLongAnswersAndBrokenText)
{
    // The length is passed along, so a zero byte counts as content and does not end the answer.
    auto read = [] (const std::string& bytes) { return detail::readAnswer (bytes.data(), bytes.size()); };
    // The object is the innermost level: depth 32 is 31 arrays around one object.
    const auto nested = [] (int depth)
    { return std::string ((size_t) depth - 1, '[') + R"({"latest":"1.3.0"})" + std::string ((size_t) depth - 1, ']'); };
    EXPECT_TRUE (detail::withinParserLimits (nested (32)));
    EXPECT_FALSE (detail::withinParserLimits (nested (33)));
    // The escaped quote must not end the string, or the brackets after it would be counted.
    EXPECT_TRUE (detail::withinParserLimits (R"({"a":"[[[[\"[[[[","b":{}})")) << "brackets in strings do not count";
    // 18 digits pass and 19 do not, which keeps whole numbers inside a signed 64-bit value.
    EXPECT_TRUE (detail::withinParserLimits (R"({"latest":123456789012345678})"));
    EXPECT_FALSE (detail::withinParserLimits (R"({"latest":1234567890123456789})"));
    EXPECT_FALSE (detail::withinParserLimits (R"([99999999999999999999.5])"));
    // Exponents have a limit of their own: nine digits pass, ten are refused, whatever the sign.
    EXPECT_TRUE (detail::withinParserLimits (R"([1.5e-123456789, 2E+12])"));
    EXPECT_FALSE (detail::withinParserLimits (R"([1.5e-1234567890])"));
    EXPECT_FALSE (detail::withinParserLimits (R"([1E9999999999])"));
    EXPECT_TRUE (detail::withinParserLimits (R"([-5, - 7, 1e-3])"));
    EXPECT_FALSE (detail::withinParserLimits (R"([-"666666666666666666666"])")) << "a minus before a string";
    // A scan that took the lone double quote for the start of a string would miss the forty
    // brackets after it.
    EXPECT_FALSE (detail::withinParserLimits ("['\"', " + std::string (40, '[') + "]")) << "single quotes";
    EXPECT_TRUE (detail::withinParserLimits (R"({"latest":"99999999999999999999"})")) << "digits in strings";

    // Padding inside the object keeps the answer valid at any size.
    const auto padded = [] (size_t size)
    {
        // The filler takes what head and tail leave of the size, so size must be at least their
        // sum or the subtraction wraps.
        const std::string head = R"({"latest":"1.3.0","pad":")", tail = R"("})";
        return head + std::string (size - head.size() - tail.size(), 'x') + tail;
    };
    EXPECT_TRUE (read (padded (detail::kMaxAnswerBytes)).has_value());
    EXPECT_FALSE (read (padded (detail::kMaxAnswerBytes + 1)).has_value());

    const std::string good = R"({"latest":"1.3.0"})";
    EXPECT_TRUE (read ("\xef\xbb\xbf" + good).has_value()) << "a UTF-8 byte order mark is fine";
    EXPECT_FALSE (read (good + std::string (1, '\0')).has_value());
    // The byte e2 opens a sequence of three, and the closing quote arrives where its third byte
    // belongs.
    EXPECT_FALSE (read ("{\"latest\":\"1.3.0\",\"x\":\"\xe2\x80\"}").has_value()) << "cut UTF-8 sequence";
    EXPECT_FALSE (read ("{\"latest\":\"1.3.0\"} \xe2").has_value()) << "cut at the very end";
    EXPECT_FALSE (read ("\xff\xfe{\0\"\0").has_value());
}
