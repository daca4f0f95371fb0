#pragma once

#include <juce_core/juce_core.h>

namespace vlk::platform
{
// Which of FFmpeg's demuxers a compressed file is for, and where its audio starts. The file's
// first bytes decide where they name a format: FLAC, CAF and MPEG-4 by their signature, MP3 and
// ADTS AAC by two frame headers in a row, FLAC, MP3 and ADTS past any ID3v2 tags a tagger put
// before them. Only a file whose bytes name nothing goes by its extension.
struct DemuxerChoice
{
    // FFmpeg's names of the demuxers to try ("mp3", "aac"); null where neither bytes nor name
    // name one.
    const char* demuxers = nullptr;
    // Where the container starts: past the ID3v2 tags, which FFmpeg's probe steps over only one
    // of, and which a large cover picture can make longer than all it probes.
    juce::int64 start = 0;

    // Reads the stream's first bytes; leaves its position anywhere.
    static DemuxerChoice of (juce::InputStream& stream, const juce::File& file);
};
} // namespace vlk::platform
