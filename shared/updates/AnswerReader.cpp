#include "AnswerReader.h"

#include <cstring>

namespace ostrel::updates::detail
{
namespace
{
    bool isAsciiAlnum (juce::juce_wchar c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    // RFC 3986's unreserved and reserved characters and "%", without the single quote.
    bool isAddressCharacter (juce::juce_wchar c)
    {
        return isAsciiAlnum (c) || juce::CharPointer_ASCII ("-._~:/?#[]@!$&()*+,;=%").indexOf (c) >= 0;
    }

    // The version a property names: empty when it names none (missing, null or an empty text),
    // none when it names one that is not acceptable (an object, a list, a switch, odd characters).
    std::optional<juce::String> versionIn (const juce::var& value)
    {
        if (value.isVoid() || value.isUndefined() || (value.isString() && value.toString().isEmpty()))
            return juce::String();
        if (! (value.isString() || value.isInt() || value.isInt64() || value.isDouble()))
            return std::nullopt;
        const auto text = value.toString().trim();
        if (! isVersionText (text))
            return std::nullopt;
        return text;
    }

    juce::String addressIn (const juce::var& value)
    {
        if (! value.isString())
            return {};
        const auto text = value.toString().trim();
        return isWebAddress (text) ? text : juce::String();
    }
} // namespace

bool withinParserLimits (const juce::String& json)
{
    int depth = 0, digits = 0, digitLimit = kMaxNumberDigits;
    bool inString = false, escaped = false, afterExponentMark = false;
    for (auto p = json.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c >= '0' && c <= '9')
        {
            if (digits == 0)
                digitLimit = afterExponentMark ? kMaxExponentDigits : kMaxNumberDigits;
            if (++digits > digitLimit)
                return false;
            continue;
        }
        digits = 0;
        // The framework's reader takes single quotes as strings, which would hide brackets from
        // this scan, and reads any character after a minus as a number's first digit.
        if (c == '\'')
            return false;
        if (c == '-')
        {
            auto next = p.findEndOfWhitespace();
            if (! (*next >= '0' && *next <= '9'))
                return false;
        }
        // An exponent's digits follow "e" or "E" and an optional sign.
        afterExponentMark = c == 'e' || c == 'E' || ((c == '+' || c == '-') && afterExponentMark);
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > kMaxAnswerNesting)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

bool isVersionText (const juce::String& text)
{
    if (text.isEmpty() || text.length() > 32)
        return false;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (! (isAsciiAlnum (c) || c == '.' || c == '-' || c == '+'))
            return false;
    }
    return true;
}

bool isAddressText (const juce::String& text)
{
    if (text.length() > 2048)
        return false;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (! isAddressCharacter (p.getAndAdvance()))
            return false;
    return true;
}

bool isWebAddress (const juce::String& text)
{
    if (! text.startsWithIgnoreCase ("https://") || ! isAddressText (text))
        return false;
    const auto hostStart = text[8];
    return hostStart != 0 && hostStart != '/' && hostStart != '?' && hostStart != '#';
}

std::optional<Answer> readAnswer (const void* data, size_t size)
{
    if (size == 0 || size > kMaxAnswerBytes)
        return std::nullopt;

    // UTF-8 text without NUL bytes; a copy with a terminator so decoding never runs past the end.
    juce::MemoryBlock bytes (data, size);
    if (std::memchr (bytes.getData(), 0, size) != nullptr ||
        ! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) size))
        return std::nullopt;
    bytes.append ("", 1);
    const auto text = juce::String::createStringFromData (bytes.getData(), (int) size);

    if (! withinParserLimits (text))
        return std::nullopt;
    juce::var json;
    if (juce::JSON::parse (text, json).failed() || ! json.isObject())
        return std::nullopt;

    Answer answer;
    for (const auto* name : { "latest", "linuxVersion", "version" })
    {
        const auto version = versionIn (json.getProperty (name, {}));
        if (! version)
            return std::nullopt;
        if (version->isNotEmpty())
        {
            answer.latest = *version;
            break;
        }
    }
    if (answer.latest.isEmpty())
        return std::nullopt;

    answer.page = addressIn (json.getProperty ("page", {}));
    if (const auto download = json.getProperty ("download", {}); download.isObject())
        answer.download = addressIn (download.getProperty ("linux", {}));
    return answer;
}
} // namespace ostrel::updates::detail
