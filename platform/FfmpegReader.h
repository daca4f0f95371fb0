#pragma once

#include "DecodingReader.h"
#include "PartConverter.h"

#include <memory>

struct AVFrame;

namespace vlk::platform
{
// Reads FLAC, MP3, MPEG-4 audio, raw AAC and Core Audio files through FFmpeg's libraries. Only
// the demuxers the caller names and the decoders of those audio codecs are ever opened, so a
// hostile file reaches no other parser of FFmpeg's, not even for a picture or a video track it
// carries. The rate and channels are the first decoded frame's, whatever the container says; a
// later part at another rate or with other channels is converted to them (one that cannot be
// converted ends the stream). A damaged packet is skipped, however many follow it, and silence
// stands in for it as far as the time stamps show and the packet could have held (a FLAC frame
// the stream's largest block, another packet the codec's frame); an MP3's encoder delay and
// padding are trimmed where its header states them.
class FfmpegReader : public DecodingReader
{
public:
    // `demuxers`: FFmpeg's names of the container formats to try ("flac", "mov,aac,caf").
    // Null when none of them takes the stream; the stream is then left to the caller. Otherwise
    // the first packets are decoded already, and `refusal` is set when none decodes.
    static std::unique_ptr<FfmpegReader> open (juce::InputStream* stream, const char* demuxers);
    ~FfmpegReader() override;

private:
    struct Session;
    std::unique_ptr<Session> session;
    const char* demuxers;
    PartConverter parts;
    // A FLAC stream's bits a sample as its header states them, and those of a frame that says
    // otherwise (whose samples the decoder refuses).
    bool flac = false;
    int streamBits = 0, contradictingBits = 0;
    bool pcm = false;            // loses no packet, so a gap in its stamps is the container's miscount
    int packetFrames = 0;        // the most frames one packet can hold; 0 where the codec does not say
    int largestFrame = 0;        // the most frames a packet decoded to so far
    int lostPackets = 0;         // since the last decoded frame
    juce::int64 expectedStamp;   // where the next frame should start, in the stream's stamps
    juce::int64 owedSilence = 0; // frames of the part in use, due before the frame held back

    FfmpegReader (juce::InputStream* stream, const char* demuxers);
    bool restart() override;
    bool decodeNext() override;
    // Hands the decoder the next packet of the stream; false past the file's end.
    bool sendNextPacket();
    // Queues a decoded frame's samples, or holds it back behind the silence of a loss before it;
    // false when the frame holds none that can be read.
    bool take (AVFrame& frame);
};
} // namespace vlk::platform
