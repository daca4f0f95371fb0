#include "OggLinkPages.h"

#include <algorithm>
#include <cstring>

namespace vlk::platform
{
namespace
{
    // Bytes read from the source at once.
    constexpr int kReadBytes = 65536;
    // Where a page's header holds its serial number (little-endian).
    constexpr int kSerialAt = 14;
} // namespace

OggLinkPages::OggLinkPages (juce::InputStream& s)
    : source (s)
{
    ogg_sync_init (&sync);
}

OggLinkPages::~OggLinkPages()
{
    ogg_sync_clear (&sync);
}

bool OggLinkPages::next (ogg_page& page)
{
    for (;;)
    {
        const int found = ogg_sync_pageout (&sync, &page);
        if (found > 0)
        {
            passOn (page);
            return true;
        }
        if (found < 0)
            continue; // bytes that are no page
        auto* into = ogg_sync_buffer (&sync, kReadBytes);
        const int got = into != nullptr ? source.read (into, kReadBytes) : 0;
        if (got <= 0)
            return false;
        ogg_sync_wrote (&sync, got);
    }
}

size_t OggLinkPages::read (void* into, size_t size)
{
    auto* out = static_cast<unsigned char*> (into);
    size_t done = 0;
    while (done < size)
    {
        const auto header = (size_t) pending.header_len;
        if (pendingSent == header + (size_t) pending.body_len)
        {
            // The page handed on whole: the sync may now move the bytes it pointed into.
            pending = {};
            pendingSent = 0;
            if (! next (pending))
                break;
            continue;
        }
        const bool inHeader = pendingSent < header;
        const auto* from = inHeader ? pending.header + pendingSent : pending.body + (pendingSent - header);
        const auto left = inHeader ? header - pendingSent : header + (size_t) pending.body_len - pendingSent;
        const auto n = std::min (left, size - done);
        std::memcpy (out + done, from, n);
        done += n;
        pendingSent += n;
    }
    return done;
}

void OggLinkPages::passOn (ogg_page& page)
{
    const int serial = ogg_page_serialno (&page);
    if (ogg_page_bos (&page) != 0)
        startStream (serial);
    else
        starting = false;
    // A stream the link did not start (its start page lost, a stray page) passes as it is.
    const auto mapped = link.serials.find (serial);
    if (mapped == link.serials.end() || mapped->second == serial)
        return;
    const auto out = (juce::uint32) mapped->second;
    for (int i = 0; i < 4; ++i)
        page.header[kSerialAt + i] = (unsigned char) (out >> (8 * i));
    ogg_page_checksum_set (&page);
}

void OggLinkPages::startStream (int serial)
{
    if (! starting || link.serials.count (serial) != 0)
    {
        before = std::move (link.passed);
        link = {};
    }
    starting = true;
    // The page's own serial number, or where that would be taken for the link before or for
    // another stream of this link, the next free one after it.
    auto out = (juce::uint32) serial;
    while (before.count ((int) out) != 0 || link.passed.count ((int) out) != 0)
        ++out;
    link.serials[serial] = (int) out;
    link.passed.insert ((int) out);
}
} // namespace vlk::platform
