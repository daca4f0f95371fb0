/*
 * Picks a reader by what a file's first bytes say and gathers what it found into one result. RIFF,
 * RF64 and FORM files have their header parsed first, Ogg files go straight to the Vorbis reader,
 * and the rest is put to DemuxerChoice. One stream passes along these paths by ownership until a
 * reader takes it. Without a reader, the result carries a refusal or the cancelled flag, or is
 * empty where the format is not recognised. Compressed files are counted in full before their
 * numbers are copied out, and the two warnings are worked out from those copies on request.
 */
#include "OpenedAudioFile.h"

#include "AiffHeader.h"
#include "DemuxerChoice.h"
#include "FfmpegReader.h"
#include "HeaderBytes.h"
#include "PcmSampleReader.h"
#include "RegularFileStream.h"
#include "VorbisReader.h"
#include "WavHeader.h"

namespace vlk::platform
{
namespace
{
    OpenedAudioFile refused (juce::String why)
    {
        OpenedAudioFile file;
        file.refusal = std::move (why);
        return file;
    }

    OpenedAudioFile samples (std::unique_ptr<RegularFileStream> stream, const PcmLayout& layout,
                             const juce::String& formatName)
    {
        auto reader = std::make_unique<PcmSampleReader> (stream.release(), layout, formatName);
        // Not a whole frame: refused as an empty compressed file is, never read as a take of no length.
        if (reader->lengthInSamples == 0)
            return refused ("holds no audio frames");
        OpenedAudioFile file;
        file.reader = std::move (reader);
        // claimSlack stays 0 here, so lengthWarning reports a difference of even one frame for
        // uncompressed samples.
        file.claimedFrames = layout.claimedFrames;
        return file;
    }

    // A compressed file's reader, its frames counted; the stream goes to the reader when it takes it.
    template <class Reader, class... Args>
    OpenedAudioFile decode (std::unique_ptr<juce::InputStream> stream, const std::function<bool()>& cancel,
                            const juce::String& declined, Args... args)
    {
        // The reader gets a bare pointer while `stream` still owns the object. Null leaves it to
        // be deleted on return; otherwise release() has to come before any other return, or two
        // owners would delete it.
        auto reader = Reader::open (stream.get(), args...);
        if (reader == nullptr)
            return declined.isEmpty() ? OpenedAudioFile {} : refused (declined);
        stream.release();
        if (reader->refusal.isNotEmpty())
            return refused (reader->refusal);
        OpenedAudioFile file;
        // Counting comes before the length and the losses are read, since it is what settles them.
        // The refusal is looked at again afterwards because the pass can end in one.
        if (! reader->countFrames (cancel))
        {
            file.cancelled = true;
            return file;
        }
        if (reader->refusal.isNotEmpty())
            return refused (reader->refusal);
        if (reader->lengthInSamples == 0)
            return refused ("holds no audio that decodes");
        file.claimedFrames = reader->claimedFrames;
        file.claimSlack = reader->claimSlack;
        file.lostPackets = reader->losses.packets;
        file.silentFrames = reader->losses.silentFrames;
        file.lostPacketName = reader->lostPacketName;
        file.reader = std::move (reader);
        return file;
    }
} // namespace

juce::String OpenedAudioFile::lengthWarning() const
{
    if (reader == nullptr || claimedFrames < 0)
        return {};
    const auto frames = reader->lengthInSamples;
    // The slack works both ways: with 9600 claimed and a slack of 1200, 8500 frames differ by 1100
    // and give no warning, while 8000 differ by 1600 and do.
    if (std::abs (frames - claimedFrames) <= claimSlack)
        return {};
    if (frames < claimedFrames)
        return "holds " + juce::String (frames) + " of the " + juce::String (claimedFrames) +
               " frames its header claims";
    return "holds " + juce::String (frames) + " frames, more than the " + juce::String (claimedFrames) +
           " its header claims";
}

juce::String OpenedAudioFile::lossWarning() const
{
    if (reader == nullptr || lostPackets <= 0)
        return {};
    const bool one = lostPackets == 1;
    const auto packets = juce::String (lostPackets) + " " + lostPacketName + (one ? "" : "s");
    if (silentFrames <= 0)
        return packets + ", skipped: nothing in the file shows how long " + (one ? "it" : "they") + " played";
    // Frames become seconds at the reader's rate: 172872 silent frames at 44100 Hz read as 3.92 s.
    return packets + ", " + juce::String ((double) silentFrames / reader->sampleRate, 2) +
           " s of silence stands in for " + (one ? "it" : "them");
}

OpenedAudioFile OpenedAudioFile::open (const juce::File& file, const std::function<bool()>& cancel)
{
    auto stream = std::make_unique<RegularFileStream> (file);
    if (! stream->openedOk())
    {
        auto result = refused (stream->refusal());
        result.missing = stream->missing();
        return result;
    }

    // Zeroed beforehand, so a file too short to fill it matches no identifier by leftover bytes.
    // The rewind below lets whatever comes next start at the first byte.
    juce::uint8 head[12] {};
    stream->read (head, sizeof (head));
    stream->setPosition (0);

    if (isId (head, "RIFF") || isId (head, "RF64"))
    {
        const auto header = WavHeader::read (*stream);
        if (header.kind == WavHeader::Kind::refused)
            return refused (header.refusal);
        if (header.kind == WavHeader::Kind::samples)
            return samples (std::move (stream), header.layout, "WAV file");
        if (header.kind == WavHeader::Kind::vorbis)
            return decode<VorbisReader> (std::move (stream), cancel, "holds Ogg Vorbis samples that do not decode");
        return {};
    }
    if (isId (head, "FORM"))
    {
        const auto header = AiffHeader::read (*stream);
        if (header.kind == AiffHeader::Kind::refused)
            return refused (header.refusal);
        if (header.kind == AiffHeader::Kind::samples)
            return samples (std::move (stream), header.layout, "AIFF file");
        return {};
    }
    if (isId (head, "OggS"))
        return decode<VorbisReader> (std::move (stream), cancel,
                                     "is an Ogg file without Vorbis audio, which is not read");
    const auto choice = DemuxerChoice::of (*stream, file);
    if (choice.demuxers == nullptr)
        return {};
    std::unique_ptr<juce::InputStream> container = std::move (stream);
    // The wrapper makes byte choice.start position 0 for the reader. A length of -1 lets it run to
    // the source's end, and `true` gives it ownership of the stream released to it.
    if (choice.start > 0)
        container = std::make_unique<juce::SubregionStream> (container.release(), choice.start, -1, true);
    return decode<FfmpegReader> (std::move (container), cancel, {}, choice.demuxers);
}
} // namespace vlk::platform
