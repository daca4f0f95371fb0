#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace vlk::platform
{
// A read-only stream over a regular file. The open never blocks (a FIFO named like audio would
// wait for a writer, and its reader with it), and the type is judged on the open descriptor, not
// on the path, so a file swapped in after a check is seen for what it is. A FIFO, a device or a
// folder is never read from.
class RegularFileStream : public juce::InputStream
{
public:
    explicit RegularFileStream (const juce::File& file);
    ~RegularFileStream() override;

    bool openedOk() const noexcept { return handle >= 0; }
    // Nothing stands at the path (or a folder on the way is missing).
    bool missing() const noexcept { return absent; }
    // Why the file was not opened, to follow its name: "is a FIFO, not a regular file",
    // "is a directory, not a regular file", "cannot be opened (Permission denied)" and the like.
    const juce::String& refusal() const noexcept { return whyNot; }

    // From here on, counts the bytes asked for and those delivered. The uncompressed audio
    // readers fill bytes missing at the end of a file with silence, so a short read while
    // samples are read is the only sign that the file holds less than its header claims.
    void watch() noexcept;
    bool cutShort() const noexcept { return delivered < asked; }
    juce::int64 bytesAsked() const noexcept { return asked; }
    juce::int64 bytesDelivered() const noexcept { return delivered; }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* dest, int bytes) override;

private:
    int handle = -1;
    juce::int64 length = 0, position = 0;
    bool absent = false, watching = false;
    juce::int64 asked = 0, delivered = 0;
    juce::String whyNot;
};

// An audio file opened for reading with the first of `formats` that takes it, through one
// RegularFileStream whatever the file's name: a file that is no regular file is refused before
// any format sees it. WAV samples are read by WavSampleReader once their header is checked.
struct OpenedAudioFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    // The reader's stream when it reads the samples straight from the file (WAV and AIFF PCM),
    // already watching; null for the compressed formats, and when there is no reader.
    RegularFileStream* watched = nullptr;
    // Set when the file itself was refused: the stream's missing() and refusal(), or why a WAV
    // file's samples cannot be read right (WavHeader's refusal).
    bool missing = false;
    juce::String refusal;

    static OpenedAudioFile open (juce::AudioFormatManager& formats, const juce::File& file);
};
} // namespace vlk::platform
