#pragma once

#include "DecodingReader.h"

#include <deque>
#include <memory>
#include <vector>

struct AVFrame;
struct SwrContext;

namespace vlk::platform
{
// Reads FLAC, MP3, MPEG-4 audio, raw AAC and Core Audio files through FFmpeg's libraries. Only
// the demuxers the caller names and a short list of audio decoders are allowed, so a hostile
// file cannot reach the rest of FFmpeg's parsers. The rate and channels are the decoded
// audio's, whatever the container says; a damaged packet is skipped; an MP3's encoder delay and
// padding are trimmed where its header states them.
class FfmpegReader : public DecodingReader
{
public:
    // `demuxers`: FFmpeg's names of the container formats to try ("flac", "mov,aac,caf").
    // Null when none of them takes the stream; the stream is then left to the caller. Otherwise
    // the first packets are decoded already, and `refusal` is set when none decodes.
    static std::unique_ptr<FfmpegReader> open (juce::InputStream* stream, const char* demuxers);
    ~FfmpegReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Session;
    std::unique_ptr<Session> session;
    const char* demuxers;
    SwrContext* resampler = nullptr; // the decoder's samples to planar floats
    // What the first decoded frame holds; later frames that differ are dropped as damaged.
    int frameFormat = -1, frameRate = 0, frameChannels = 0;
    // A FLAC stream's bits a sample as its header states them, and those of a frame that says
    // otherwise (whose samples the decoder refuses).
    bool flac = false;
    int streamBits = 0, contradictingBits = 0;
    bool pcm = false;         // loses no packet, so a gap in its stamps is the container's miscount
    juce::int64 position = 0; // file position of decoded[c][0]; -1 until a frame after a seek sets it
    juce::int64 originPts;    // the first frame's time stamp, where the file's first sample lies
    juce::int64 nextPts;      // where the last frame's packet ends, in stamps; unknown after a seek
    bool finished = false;
    std::vector<std::deque<float>> decoded;
    std::vector<float> convertBuffer;
    std::vector<float*> planes;

    FfmpegReader (juce::InputStream* stream, const char* demuxers);
    bool rewind() override;
    juce::int64 skipAhead() override;
    bool start();
    bool seekTo (juce::int64 sample);
    // Decodes until one more frame is queued; false at the stream's end.
    bool decodeMore();
    // Hands the decoder the next packet of the stream; false past the file's end.
    bool sendNextPacket (int& failures);
    bool accept (const AVFrame& frame);
    void queue (AVFrame& frame);
    void dropFront (size_t count);
};
} // namespace vlk::platform
