/*
 * Splits addresses into scheme, host and origin text, and builds on that split to judge endpoints,
 * resolve redirects and derive the downloads page. The split checks structure only; the character
 * set is checked separately by isAddressText, so a caller needs both before it accepts an address.
 * A redirect target goes through the same test as an endpoint, plus one that depends on where it
 * came from.
 */
#include "ServiceAddress.h"

#include "AnswerReader.h"

namespace ostrel::updates::detail
{
namespace
{
    struct Origin
    {
        juce::String scheme; // lower case
        juce::String host;   // lower case, without brackets
        juce::String text;   // scheme://authority as written
    };

    // The scheme and authority of an absolute address; none when there is no host, the authority
    // carries user information or the port is not a number.
    std::optional<Origin> originOf (const juce::String& url)
    {
        const auto schemeEnd = url.indexOf ("://");
        if (schemeEnd <= 0)
            return std::nullopt;
        const auto authorityStart = schemeEnd + 3;
        auto authorityEnd = url.length();
        // The earliest of the three ends the authority, whatever their order: in "h:80?a/b" the
        // "?" comes first, which leaves "h:80".
        for (const auto stop : { '/', '?', '#' })
            if (const auto i = url.indexOfChar (authorityStart, stop); i >= 0)
                authorityEnd = juce::jmin (authorityEnd, i);
        const auto authority = url.substring (authorityStart, authorityEnd);
        if (authority.isEmpty() || authority.containsChar ('@'))
            return std::nullopt;

        juce::String host, port;
        // An IPv6 host has colons of its own, so it is cut at the bracket: "[::1]:8080" gives host
        // "::1" and port "8080".
        if (authority.startsWithChar ('['))
        {
            const auto close = authority.indexOfChar (']');
            if (close < 0)
                return std::nullopt;
            host = authority.substring (1, close);
            const auto after = authority.substring (close + 1);
            if (after.isNotEmpty() && ! after.startsWithChar (':'))
                return std::nullopt;
            port = after.substring (1);
        }
        else
        {
            host = authority.upToFirstOccurrenceOf (":", false, false);
            port = authority.fromFirstOccurrenceOf (":", false, false);
        }
        // An empty port is accepted, as in "h:". With two colons, "h:1:2" leaves the port "1:2",
        // which the digit test refuses.
        if (host.isEmpty() || (port.isNotEmpty() && ! port.containsOnly ("0123456789")))
            return std::nullopt;
        return Origin { url.substring (0, schemeEnd).toLowerCase(), host.toLowerCase(),
                        url.substring (0, authorityEnd) };
    }
} // namespace

bool isLoopbackHttp (const juce::String& url)
{
    const auto origin = originOf (url);
    return origin && origin->scheme == "http" && isAddressText (url) &&
           (origin->host == "127.0.0.1" || origin->host == "::1" || origin->host == "localhost");
}

bool isServiceAddress (const juce::String& url)
{
    const auto origin = originOf (url);
    return origin && ((origin->scheme == "https" && isAddressText (url)) || isLoopbackHttp (url));
}

std::optional<juce::String> redirectTarget (const juce::String& from, const juce::String& location)
{
    const auto origin = originOf (from);
    if (! origin || location.isEmpty())
        return std::nullopt;

    juce::String target;
    // Tested before the single slash, which it would also match; the host after "//" would then be
    // appended to the old origin as a path.
    if (location.startsWith ("//"))
        target = origin->scheme + ":" + location;
    else if (location.startsWithChar ('/'))
        target = origin->text + location;
    else if (location.contains ("://"))
        target = location;
    else
        return std::nullopt;

    const auto to = originOf (target);
    if (! to || ! isServiceAddress (target))
        return std::nullopt;
    // isServiceAddress accepts loopback http from anywhere, so this stops an https service from
    // sending the request to a plain http server on this machine.
    if (to->scheme == "http" && ! isLoopbackHttp (from))
        return std::nullopt;
    return target;
}

juce::String downloadsPageOf (const juce::String& endpoint)
{
    const auto origin = originOf (endpoint);
    // The origin text keeps the port and drops path and query, so "/downloads" replaces the
    // endpoint's own path.
    return origin && isServiceAddress (endpoint) ? origin->text + "/downloads" : juce::String();
}
} // namespace ostrel::updates::detail
