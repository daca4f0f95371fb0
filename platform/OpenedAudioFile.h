#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace vlk::platform
{
// An audio file opened for reading by what it holds, through one RegularFileStream whatever its
// name: a file that is no regular file is refused before any reader sees it. WAV and AIFF samples
// are read by PcmSampleReader once their header is checked, Ogg Vorbis by VorbisReader, and FLAC,
// MP3, MPEG-4 audio, AAC and CAF by FfmpegReader, through the demuxer DemuxerChoice names. What
// the file holds is the truth and its header's length a hint: the reader's lengthInSamples is the
// frames the file really holds, which for the compressed formats the open counts by decoding them
// all. A file that holds no frame is refused.
struct OpenedAudioFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    // The frames the header claims, -1 where it claims none, and how far the true count may lie
    // from it for a codec's delay and padding.
    juce::int64 claimedFrames = -1, claimSlack = 0;
    // Set when the file itself was refused: nothing at the path, no regular file, a header that
    // would be read wrong, or no audio (`refusal` says why, to follow the file's name).
    bool missing = false;
    juce::String refusal;
    // `cancel` answered true while the frames were counted.
    bool cancelled = false;

    // Packets of a compressed file that failed to decode or went missing, what one is called
    // ("damaged frame") and the frames of silence that stand in for them.
    juce::int64 lostPackets = 0, silentFrames = 0;
    juce::String lostPacketName;

    // The frames the file holds where they differ from its header's claim, to follow the file's
    // name: "holds 4800 of the 9600 frames its header claims"; empty where they agree.
    juce::String lengthWarning() const;
    // What was lost, to follow the file's name: "900 damaged frames, 3.92 s of silence stands in
    // for them"; empty where nothing was.
    juce::String lossWarning() const;

    // Asks `cancel` between stretches of decoding while it counts.
    static OpenedAudioFile open (const juce::File& file, const std::function<bool()>& cancel = {});

    // The formats a file may come in, for a user who handed another.
    static constexpr const char* readableFormats = "WAV, AIFF, FLAC, Ogg Vorbis, MP3, M4A, AAC or CAF";
};
} // namespace vlk::platform
