#pragma once

#include <juce_core/juce_core.h>

#include <ogg/ogg.h>

#include <unordered_map>
#include <unordered_set>

namespace vlk::platform
{
// The Ogg pages of a stream, from where it stands, as libogg's checked sync finds them: bytes that
// are no page and pages whose checksum fails are left out, and every other page is passed on byte
// for byte, but for one thing. A link whose start pages repeat a serial number the link before
// passed on is given a serial number of its own (its pages' checksums made right), as encoders
// with a fixed serial number leave joined files: a reader that finds a link's start by a change
// of serial number (libvorbisfile) would read the new link as more of the old one.
//
// Start pages in a row form one link, as libvorbisfile reads them; a start page after any other
// page, or one repeating a serial number of the start pages before it, begins the next.
class OggLinkPages
{
public:
    explicit OggLinkPages (juce::InputStream& source);
    ~OggLinkPages();
    OggLinkPages (const OggLinkPages&) = delete;
    OggLinkPages& operator= (const OggLinkPages&) = delete;

    // The next page, which lives until the next call; false at the stream's end.
    bool next (ogg_page& page);

    // Up to `size` bytes of the pages, one after another, for a reader that finds the pages
    // itself; fewer only at the stream's end. Not to be mixed with next().
    size_t read (void* into, size_t size);

private:
    juce::InputStream& source;
    ogg_sync_state sync;

    ogg_page pending {}; // the page read() is handing on
    size_t pendingSent = 0;

    struct Link
    {
        std::unordered_map<int, int> serials; // each stream's serial number to the one passed on
        std::unordered_set<int> passed;
    };
    Link link;                      // the link under way
    std::unordered_set<int> before; // the serial numbers the link before passed on
    bool starting = false;          // the page passed last was a start page

    // Gives the page the serial number its stream is passed on with.
    void passOn (ogg_page& page);
    // Notes a stream's start page, beginning a new link where it does.
    void startStream (int serial);
};
} // namespace vlk::platform
