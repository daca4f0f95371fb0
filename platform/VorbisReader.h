#pragma once

#include "DecodingReader.h"
#include "PartConverter.h"

#include <memory>

namespace vlk::platform
{
// Reads Ogg Vorbis through libvorbisfile, as the framework's reader does and to the same bits,
// but stops where the decoded audio ends, whatever the last page's position claims, and goes on
// past damaged or missing pages, however many, with silence for what the pages' positions show
// was lost (never more than the missing pages could hold: 255 packets of the long block each).
// The links of a chained stream are each read at their own speed, converted to the first link's
// rate and channels.
// Finds the first Ogg page on its own, so it also reads the Vorbis pages a WAVE file may carry.
// A link begins at its start page, also where it repeats the serial number of the link before.
class VorbisReader : public DecodingReader
{
public:
    // Null when the stream holds no Vorbis audio; the stream is then left to the caller.
    static std::unique_ptr<VorbisReader> open (juce::InputStream* stream);
    ~VorbisReader() override;

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder;
    PartConverter parts;
    int link = -1; // the chain's link read last

    // Where pages went missing, the audio after them is held back until a page's position says
    // how much was lost (`holePages` pages were); the silence for them is then owed, and goes
    // out before what was held back.
    bool holeOpen = false;
    juce::int64 holePages = 0;
    DecodedFrames heldBack;
    juce::int64 owedSilence = 0;

    explicit VorbisReader (juce::InputStream* stream);
    // The frames the pages' positions claim, -1 where they claim none.
    juce::int64 claimedLength();
    bool restart() override;
    bool decodeNext() override;
    // Notes pages found missing by a read that began at page number `pageBefore`.
    void openHole (long pageBefore);
    // Closes the hole with `lost` frames of the current link (clamped to what could be lost) of silence.
    void closeHole (juce::int64 lost);
    // Where decoded audio goes: behind the hole while one is open or its silence is still owed.
    DecodedFrames& queue() noexcept { return holeOpen || owedSilence > 0 || heldBack.size() > 0 ? heldBack : decoded; }
};
} // namespace vlk::platform
